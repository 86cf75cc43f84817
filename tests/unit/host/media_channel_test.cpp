// The host side of "mavrel/media".

#include "host/media_channel.h"
#include "host/registration.h"

#include "base/channels/channel_error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavru::host {
namespace {

MethodCall call(const char* method, QVariant args) {
    return MethodCall{QString::fromLatin1(method), std::move(args)};
}

TEST(HostMediaChannel, ExcludesAFolderWithACacheDirectoryTag) {
    QTemporaryDir dir;
    const QString media = dir.filePath("media");
    QDir().mkpath(media);
    // The folder has to exist before the call. Success is answered with null, which arrives as an
    // invalid QVariant.
    EXPECT_FALSE(handleMediaCall(call("excludeFromBackup", QVariantMap{{"path", media}})).isValid());
    QFile tag(QDir(media).filePath("CACHEDIR.TAG"));
    ASSERT_TRUE(tag.open(QIODevice::ReadOnly));
    // This signature line comes from the Cache Directory Tagging convention, by which backup tools
    // such as GNU tar can recognise folders to skip. Only the start is compared, so text after it
    // is free to change.
    EXPECT_TRUE(tag.readAll().startsWith("Signature: 8a477f597d28d172789f06886806bc55"));
    // Twice is fine.
    EXPECT_NO_THROW(handleMediaCall(call("excludeFromBackup", QVariantMap{{"path", media}})));

    // Only folders are tagged: a missing path or a file is refused with the
    // path as details, and nothing is tagged around a file.
    const QString file = QDir(media).filePath("photo.jpg");
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(file).open(QIODevice::WriteOnly);
    // The tag from the calls above must go first, or the final check could not tell an old tag
    // from one newly written beside the file.
    QFile::remove(QDir(media).filePath("CACHEDIR.TAG"));
    for (const QString& path : {dir.filePath("missing/deeper"), file}) {
        // A plain throw check would not do here, since the error's code, message and details are
        // examined. ADD_FAILURE is reached only when nothing was thrown.
        try {
            handleMediaCall(call("excludeFromBackup", QVariantMap{{"path", path}}));
            ADD_FAILURE() << path.toStdString();
        } catch (const ChannelError& e) {
            EXPECT_EQ(e.code, QStringLiteral("EXCLUDE_FAILED"));
            EXPECT_FALSE(e.message.isEmpty());
            EXPECT_EQ(e.details.toString(), path);
        }
    }
    EXPECT_FALSE(QFile::exists(QDir(media).filePath("CACHEDIR.TAG"))) << "the file's folder is left as it was";
}

TEST(HostMediaChannel, FreeSpaceAndBadArguments) {
    QTemporaryDir dir;
    const QVariant free = handleMediaCall(call("freeDiskBytes", QVariantMap{{"path", dir.path()}}));
    ASSERT_TRUE(free.isValid());
    EXPECT_GT(free.toLongLong(), 0);
    // A path that does not exist answers null here, whereas excludeFromBackup raises an error for
    // one.
    EXPECT_FALSE(handleMediaCall(call("freeDiskBytes", QVariantMap{{"path", dir.filePath("nope")}})).isValid());

    // In turn: no argument, a map without "path", a path that is a number, and a bare string in
    // place of the map. The number is not converted to text, and the string is refused even though
    // it looks like a path.
    for (const QVariant& args :
         {QVariant(), QVariant(QVariantMap{}), QVariant(QVariantMap{{"path", 5}}), QVariant(QStringLiteral("/tmp"))}) {
        for (const char* method : {"freeDiskBytes", "excludeFromBackup"}) {
            try {
                handleMediaCall(call(method, args));
                ADD_FAILURE() << method;
            } catch (const ChannelError& e) {
                EXPECT_EQ(e.code, QStringLiteral("BAD_ARGS"));
                EXPECT_EQ(e.message, QStringLiteral("path is required"));
                // Unlike EXCLUDE_FAILED, which carries the path, this error has no details to
                // give.
                EXPECT_FALSE(e.details.isValid());
            }
        }
    }
    // Names are exact: one differing only in letter case is not implemented,
    // whatever its argument.
    for (const char* method : {"somethingElse", "ExcludeFromBackup", "excludefrombackup", "FreeDiskBytes", ""}) {
        EXPECT_THROW(handleMediaCall(call(method, QVariantMap{{"path", dir.path()}})), ChannelNotImplemented) << method;
        // The name is judged before the arguments: an unknown method without a path is reported as
        // not implemented, not as BAD_ARGS.
        EXPECT_THROW(handleMediaCall(call(method, QVariant())), ChannelNotImplemented) << method;
    }
}

TEST(HostMediaChannel, IsOpenedWithTheHostChannels) {
    bool found = false;
    for (const auto& row : hostChannels())
        found = found || QString::fromLatin1(row.key) == QLatin1String("mavrel/media");
    EXPECT_TRUE(found);
    // Registering without a messenger (the table checks) opens nothing.
    EXPECT_NO_THROW(registerAll(hostChannels(), nullptr, nullptr));
}

}  // namespace
}  // namespace kavru::host
