/*
 * Answers two calls about a path, one marking a folder for back-up tools and one measuring free
 * space. Both take the path through the same argument check, and the handler is a plain function
 * without state, so it can be called without a channel. Marking reports failure by throwing, while
 * measuring answers null when the space cannot be told.
 */
#include "host/media_channel.h"

#include "base/channels/channel_error.h"
#include "base/channels/method_channel.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <memory>

namespace kavru::host {

namespace {

QString requiredPath(const MethodCall& call) {
    const QVariantMap args = call.arguments.toMap();
    const QVariant path = args.value(QStringLiteral("path"));
    // The types are compared exactly because QVariant would otherwise convert: a path given as the
    // number 5 is refused, not read as "5". An empty string passes this check.
    if (call.arguments.typeId() != QMetaType::QVariantMap || path.typeId() != QMetaType::QString)
        throw ChannelError(QStringLiteral("BAD_ARGS"), QStringLiteral("path is required"));
    return path.toString();
}

// Only a folder can carry the tag: a file, or a path that names nothing, is
// refused rather than excluding the folder around it.
QVariant excludeFromBackup(const QString& path) {
    const QFileInfo info(path);
    if (!info.isDir())
        throw ChannelError(QStringLiteral("EXCLUDE_FAILED"),
                           info.exists() ? QStringLiteral("not a folder") : QStringLiteral("the folder does not exist"),
                           path);
    const QString tag = QDir(info.absoluteFilePath()).filePath(QStringLiteral("CACHEDIR.TAG"));
    // An existing tag file is left as it is, so repeated calls succeed without writing.
    if (QFileInfo(tag).isFile()) return {};
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // half-written tag under the final name.
    QSaveFile file(tag);
    const QByteArray content = QByteArray(kCacheDirTagSignature) +
                               "\n# This folder holds Kavru's media; back-up tools that honour cache-directory"
                               " tags skip it.\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw ChannelError(QStringLiteral("EXCLUDE_FAILED"), file.errorString(), path);
    return {};
}

QVariant freeDiskBytes(const QString& path) {
    // A path that does not exist answers null, which differs from 0 bytes free.
    if (!QFileInfo::exists(path)) return {};
    const QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady()) return {};
    // This is the space available to the current user, which can be less than all free blocks.
    return QVariant::fromValue<qint64>(storage.bytesAvailable());
}

}  // namespace

QVariant handleMediaCall(const MethodCall& call) {
    if (call.method == QLatin1String("excludeFromBackup")) return excludeFromBackup(requiredPath(call));
    if (call.method == QLatin1String("freeDiskBytes")) return freeDiskBytes(requiredPath(call));
    throw ChannelNotImplemented(QString::fromLatin1(kMediaChannel), call.method);
}

void registerMediaChannel(const Registrar& registrar) {
    if (!registrar.messenger) return;
    // Static, because the channel must outlive this function to go on answering calls.
    static std::unique_ptr<MethodChannel> channel;
    channel = std::make_unique<MethodChannel>(QString::fromLatin1(kMediaChannel), registrar.messenger);
    channel->setMethodCallHandler(handleMediaCall);
}

}  // namespace kavru::host
