// The desktop media platform against its neighbours: the host's
// "mavrel/media" channel (free space and back-up exclusion, answered by a
// scripted host over linked messengers), the clipboard, and revealing a
// file through a file manager on a private session bus.

#include "platform/media/device_media_platform.h"

#include "base/channels/channel_error.h"
#include "base/channels/linked_messengers.h"
#include "base/channels/method_channel.h"
#include "tests/support/loop_test.h"
#include "tests/support/notification_server/private_bus.h"

#include <QBuffer>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace kavru::test {
extern PrivateBus* sessionBus;
}

namespace kavru::media {
namespace {

class MediaChannelAnswersTest : public kavru::test::LoopTest {
protected:
    QTemporaryDir dir;
    LinkedMessengers messengers;
    MethodChannel host{QStringLiteral("mavrel/media"), messengers.host()};
    std::vector<MethodCall> calls;
    DeviceMediaPlatform platform{messengers.app(), clock, dir.filePath("media"), dir.filePath("posters")};

    void answerWith(std::function<QVariant(const MethodCall&)> answer) {
        host.setMethodCallHandler([this, answer](const MethodCall& call) -> QVariant {
            calls.push_back(call);
            return answer(call);
        });
    }
};

// Free space is the host's integer when it is 0 or more; anything else, an
// error or no handler at all gives none.
TEST_F(MediaChannelAnswersTest, FreeSpaceIsAWholeNumberOfBytesOrNone) {
    struct Row {
        const char* name;
        std::function<QVariant(const MethodCall&)> answer;
        std::optional<int64_t> free;
    };
    const Row rows[] = {
        {"five", [](const MethodCall&) { return QVariant(5); }, 5},
        {"zero", [](const MethodCall&) { return QVariant(0); }, 0},
        {"past 32 bits", [](const MethodCall&) { return QVariant::fromValue<qint64>(6'000'000'000); }, 6'000'000'000},
        {"negative", [](const MethodCall&) { return QVariant(-1); }, std::nullopt},
        {"null", [](const MethodCall&) { return QVariant(); }, std::nullopt},
        {"text", [](const MethodCall&) { return QVariant(QStringLiteral("5")); }, std::nullopt},
        {"an error",
         [](const MethodCall&) -> QVariant { throw ChannelError(QStringLiteral("BAD_ARGS"), QStringLiteral("no")); },
         std::nullopt},
        {"not implemented", [](const MethodCall&) -> QVariant { throw ChannelNotImplemented(); }, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        calls.clear();
        answerWith(row.answer);
        EXPECT_EQ(runTask(platform.freeDiskBytes()), row.free);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].method, QStringLiteral("freeDiskBytes"));
        EXPECT_EQ(calls[0].arguments.toMap(), (QVariantMap{{"path", dir.filePath("media")}}))
            << "the media folder's path, whether or not it exists yet";
    }
    host.setMethodCallHandler(nullptr);
    EXPECT_EQ(runTask(platform.freeDiskBytes()), std::nullopt) << "no handler on the host";
}

// Back-up exclusion sends the path and passes the host's error on exactly.
TEST_F(MediaChannelAnswersTest, ExclusionSendsThePathAndPassesTheHostsErrorOn) {
    const QString folder = dir.filePath("media");
    answerWith([](const MethodCall&) { return QVariant(); });
    runTask(platform.excludeFromBackup(folder));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, QStringLiteral("excludeFromBackup"));
    EXPECT_EQ(calls[0].arguments.toMap(), (QVariantMap{{"path", folder}}));

    answerWith([](const MethodCall& call) -> QVariant {
        throw ChannelError(QStringLiteral("EXCLUDE_FAILED"), QStringLiteral("Permission denied"),
                           call.arguments.toMap().value(QStringLiteral("path")));
    });
    try {
        runTask(platform.excludeFromBackup(folder));
        ADD_FAILURE() << "no failure";
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code, QStringLiteral("EXCLUDE_FAILED"));
        EXPECT_EQ(e.message, QStringLiteral("Permission denied"));
        EXPECT_EQ(e.details.toString(), folder);
    }
}

class ClipboardTest : public kavru::test::LoopTest {
protected:
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
    QTemporaryDir dir;
    DeviceMediaPlatform platform{nullptr, clock, dir.filePath("media"), dir.filePath("posters")};
};

// A picture on the clipboard comes as PNG named "pasted.png"; an empty
// clipboard, or one holding only text, gives none.
TEST_F(ClipboardTest, APastedPictureIsAlwaysPastedPng) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    EXPECT_FALSE(runTask(platform.clipboardImage())) << "empty";
    clipboard->setText(QStringLiteral("just words"));
    EXPECT_FALSE(runTask(platform.clipboardImage())) << "text only";

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(qRgb(200, 40, 10));
    clipboard->setImage(picture);
    const auto pasted = runTask(platform.clipboardImage());
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->name, QStringLiteral("pasted.png"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(pasted->bytes.data(), static_cast<int>(pasted->bytes.size()), "PNG"));
    EXPECT_EQ(back.size(), QSize(40, 30));
    EXPECT_EQ(back.pixel(5, 5), qRgb(200, 40, 10));
}

// A file manager on the bus: records what it is asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
    QStringList startupIds;
public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        shown << uris;
        startupIds << startupId;
    }
};

// Opened "file:" addresses, instead of the desktop's handler.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class RevealTest : public kavru::test::LoopTest {
protected:
    void SetUp() override { QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open"); }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        kavru::test::PrivateBus::disconnect(QStringLiteral("file-manager"));
    }
    QTemporaryDir dir;
    OpenedUrls urls;
    DeviceMediaPlatform platform{nullptr, clock, dir.filePath("media"), dir.filePath("posters")};
};

// With a file manager on the session bus the file is shown selected in it
// (its URI, no start-up id); without one, its folder is opened instead.
TEST_F(RevealTest, TheFileManagerShowsTheFileElseItsFolderOpens) {
    const QString file = dir.filePath("my report.pdf");
    {
        FakeFileManager manager;
        QDBusConnection bus = kavru::test::sessionBus->connect(QStringLiteral("file-manager"));
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        runTask(platform.showInFolder(file));
        ASSERT_EQ(manager.shown.size(), 1);
        EXPECT_EQ(manager.shown[0], QStringList{QUrl::fromLocalFile(file).toString()});
        EXPECT_EQ(manager.startupIds, QStringList{QString()});
        EXPECT_TRUE(urls.opened.isEmpty());
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }
    runTask(platform.showInFolder(file));
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened[0], QUrl::fromLocalFile(dir.path()));
}

}  // namespace
}  // namespace kavru::media

#include "device_platform_test.moc"
