/*
 * Carries out the media tasks that need the desktop: picking, saving and opening files, reading
 * the clipboard, asking the host about storage and making video posters. Host calls go through an
 * optional method channel and file choices through optional dialogs; without them the methods
 * return early with an empty result. Copying a saved file and taking a poster run on worker
 * threads while the coroutine waits. Poster videos held in memory pass through short-lived private
 * files in the poster folder.
 */
#include "platform/media/device_media_platform.h"

#include "platform/media/attachment_player.h"
#include "core/media/file_kinds.h"
#include "core/media/private_files.h"

#include "base/async/completer.h"
#include "base/channels/channel_error.h"
#include "base/channels/method_channel.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeDatabase>
#include <QUrl>
#include <QSaveFile>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace kavru::media {

DeviceMediaPlatform::DeviceMediaPlatform(const KavruMessenger* messenger, Clock& clock, QString mediaFolder,
                                         QString posterFolder, FileDialogs* dialogs)
    : clock_(clock), dialogs_(dialogs), mediaFolder_(std::move(mediaFolder)), posterFolder_(std::move(posterFolder)) {
    if (messenger) channel_ = std::make_unique<MethodChannel>(QStringLiteral("mavrel/media"), messenger);
    const QDir posters(posterFolder_);
    if (posters.exists())
        QFile::setPermissions(posterFolder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Clears copies left behind by an earlier run. The pattern has to match the names
    // posterFileName makes, and a second platform built over the same folder would remove the
    // copies the first is still using.
    for (const QString& name : posters.entryList({QStringLiteral("poster-*")}, QDir::Files | QDir::Hidden))
        removeQuietly(posters.filePath(name));
}

DeviceMediaPlatform::~DeviceMediaPlatform() = default;

QCoro::Task<void> DeviceMediaPlatform::excludeFromBackup(QString path) {
    if (!channel_) co_return;
    const QVariantMap args{{QStringLiteral("path"), path}};
    auto call = channel_->invokeMethod(QStringLiteral("excludeFromBackup"), args);
    co_await std::move(call);
}

QCoro::Task<std::optional<int64_t>> DeviceMediaPlatform::freeDiskBytes() {
    if (!channel_) co_return std::nullopt;
    QVariant answer;
    // Free space is only a hint to the caller, so a failed channel call becomes "unknown" instead
    // of an exception.
    try {
        const QVariantMap args{{QStringLiteral("path"), mediaFolder_}};
        auto call = channel_->invokeMethod(QStringLiteral("freeDiskBytes"), args);
        answer = co_await std::move(call);
    } catch (...) {
        co_return std::nullopt;
    }
    const auto type = answer.typeId();
    // Only whole numbers count as an answer: a null, a string or a double would otherwise be
    // converted by toLongLong into a number that looks real. A negative number is unknown as well.
    if (type != QMetaType::Int && type != QMetaType::LongLong) co_return std::nullopt;
    const qint64 free = answer.toLongLong();
    if (free < 0) co_return std::nullopt;
    co_return free;
}

namespace {

// Copies `from` to `to` on a worker thread; `to` appears whole or not at all.
QCoro::Task<void> copyWhole(QString from, QString to) {
    // Errors travel back as text, empty meaning success, and are thrown on the awaiting side. An
    // early return destroys the QSaveFile uncommitted, which drops its temporary file and leaves
    // an existing target as it was.
    auto work = [from, to]() -> QString {
        QFile source(from);
        if (!source.open(QIODevice::ReadOnly)) return source.errorString();
        QSaveFile target(to);
        if (!target.open(QIODevice::WriteOnly)) return target.errorString();
        QByteArray chunk;
        // Reads 1 MiB at a time, so a large video is never in memory whole.
        while (!(chunk = source.read(1 << 20)).isEmpty()) {
            if (target.write(chunk) != chunk.size()) return target.errorString();
        }
        // read() returns an empty chunk at the end and on an error alike; without this check a
        // file cut short would be committed as complete.
        if (source.error() != QFileDevice::NoError) return source.errorString();
        if (!target.commit()) return target.errorString();
        return QString();
    };
    QFuture<QString> future = QtConcurrent::run(std::move(work));
    const QString error = co_await future;
    if (!error.isEmpty()) throw std::runtime_error("cannot save " + to.toStdString() + ": " + error.toStdString());
}

}  // namespace

QCoro::Task<std::vector<PickedFile>> DeviceMediaPlatform::pick(OpenKind kind, bool several) {
    std::vector<PickedFile> picked;
    if (!dialogs_) co_return picked;
    auto choosing = dialogs_->chooseToOpen(kind, several);
    const QStringList paths = co_await std::move(choosing);
    // The files are handed on where they lie, never read here: what is sent
    // is read from disk in pieces when it is described and staged.
    for (const QString& path : paths) {
        std::optional<PickedFile> file = pickedFileAt(path);
        // One unreadable file fails the whole pick, including the files already collected.
        if (!file) throw std::runtime_error("cannot read " + path.toStdString());
        picked.push_back(std::move(*file));
        // Holds a single pick to one file even if the dialog returns more.
        if (!several) break;
    }
    co_return picked;
}

QCoro::Task<std::optional<PickedFile>> DeviceMediaPlatform::pickFile() {
    auto picking = pick(OpenKind::anyFile, false);
    std::vector<PickedFile> picked = co_await std::move(picking);
    if (picked.empty()) co_return std::nullopt;
    co_return std::move(picked.front());
}

QCoro::Task<std::optional<PickedFile>> DeviceMediaPlatform::pickImageFromLibrary() {
    auto picking = pick(OpenKind::picture, false);
    std::vector<PickedFile> picked = co_await std::move(picking);
    if (picked.empty()) co_return std::nullopt;
    co_return std::move(picked.front());
}

QCoro::Task<std::vector<PickedFile>> DeviceMediaPlatform::pickMediaFromLibrary() {
    auto picking = pick(OpenKind::picturesAndVideos, true);
    co_return co_await std::move(picking);
}

// Checks the source before asking for a target, so the user is not sent through a dialog for a
// file that cannot be read. A cancelled dialog ends quietly.
QCoro::Task<void> DeviceMediaPlatform::saveAs(QString path, QString suggestedName) {
    if (!dialogs_) co_return;
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable())
        throw std::runtime_error("cannot read " + path.toStdString());
    auto choosing = dialogs_->chooseToSave(sanitizeFilename(suggestedName));
    const std::optional<QString> target = co_await std::move(choosing);
    if (!target) co_return;
    // Canonical paths see through links and "..", so saving a file onto itself is noticed and
    // skipped. A target that does not exist yet has an empty canonical path, which never equals
    // that of the existing source.
    if (QFileInfo(*target).canonicalFilePath() == QFileInfo(path).canonicalFilePath()) co_return;
    auto copying = copyWhole(path, *target);
    co_await std::move(copying);
}

QCoro::Task<std::optional<PickedFile>> DeviceMediaPlatform::clipboardImage() {
    // The clipboard belongs to a GUI application; under a plain core application, or with none at
    // all, the cast gives null and there is no image.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || !QGuiApplication::clipboard()) co_return std::nullopt;
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull()) co_return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty()) co_return std::nullopt;
    co_return PickedFile{Bytes(png.begin(), png.end()), QStringLiteral("pasted.png")};
}

// Tells whether the content is of a runnable type although the name does not show it. The type is
// found from the bytes alone, since matching by name would believe the very extension in question.
// A text file named as a picture, say, is judged as the text it holds.
bool hasHiddenRunnableContent(const QString& path) {
    if (runnableTypeOf(QFileInfo(path).fileName())) return false;  // the name says so; the screens asked
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    if (isRunnableMimeType(type.name())) return true;
    // A type may be runnable only through a type it derives from, so its ancestors are checked as
    // well.
    for (const QString& parent : type.allAncestors())
        if (isRunnableMimeType(parent)) return true;
    return false;
}

QCoro::Task<void> DeviceMediaPlatform::openWithOs(QString path) {
    // Must come before the hand-over, as nothing can be called back once another application has
    // the file.
    if (hasHiddenRunnableContent(path)) throw RunnableContentRefused();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        throw std::runtime_error("no application opens " + QFileInfo(path).fileName().toStdString());
    // Makes this function a coroutine, as it awaits nothing; the exceptions above then reach the
    // caller through the task.
    co_return;
}

QCoro::Task<void> DeviceMediaPlatform::showInFolder(QString path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URLs and a startup id, which is left empty.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asked without blocking the loop; a desktop without a file manager
    // service gets the parent folder opened instead.
    Completer<bool> answered;
    // Gives the file manager 5 seconds. A timeout and a missing service both arrive as an error
    // reply and lead to the fallback below.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [answered](QDBusPendingCallWatcher* w) mutable {
                         answered.complete(!w->isError());
                         // The watcher has no parent and is the sender of the running signal, so
                         // it deletes itself later rather than here.
                         w->deleteLater();
                     });
    auto waiting = answered.future();
    const bool shown = co_await std::move(waiting);
    if (!shown) QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

// Makes names that do not repeat within the process, even for equal file names or a clock set
// back. With the last stamp at 1000, a call at 1000 gets 1001, and a call at 900 after that gets
// 1002.
QString posterFileName(const QString& fileName) {
    static std::atomic<int64_t> last{0};
    const int64_t now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    int64_t before = last.load();
    int64_t micros = 0;
    do {
        micros = std::max(now, before + 1);
    } while (!last.compare_exchange_weak(before, micros));
    // A safe name too long for the file system keeps only its extension.
    QString safe = sanitizeFilename(fileName);
    // Measured in UTF-8 bytes, because file systems commonly limit a name to 255 bytes, not
    // characters. "poster-", a 16-digit stamp and a dash add 24, so 200 bytes make 224 in all.
    if (safe.toUtf8().size() > 200) {
        const QString suffix = QFileInfo(safe).suffix().left(16);
        safe = suffix.isEmpty() ? QStringLiteral("video") : QStringLiteral("video.") + suffix;
    }
    return QStringLiteral("poster-%1-%2").arg(micros).arg(safe);
}

// Writes the video to a private file first, since a player opens a path, not bytes. A failure to
// write or to create a player gives no poster rather than an exception.
QCoro::Task<std::optional<VideoPoster>> DeviceMediaPlatform::posterFrame(Bytes video, QString fileName) {
    const QString path = QDir(posterFolder_).filePath(posterFileName(fileName));
    std::unique_ptr<AttachmentPosterPlayer> player;
    try {
        makePrivateFolder(posterFolder_);
        writePrivateFile(path, video);
        // Gives the video's memory back before the player starts; clear() would keep the capacity
        // for as long as the poster takes.
        Bytes().swap(video);
        if (posterPlayers_) player = posterPlayers_();
    } catch (...) {
        player.reset();
    }
    if (!player) {
        // The file may exist in whole or in part by now, and takePosterFrame, which would clean up
        // after itself, is never reached.
        removeQuietly(path);
        co_return std::nullopt;
    }
    // Holds its own copy of the path, as it can still run after this coroutine has ended, when the
    // player is disposed late.
    auto cleanup = [path] { removeQuietly(path); };
    auto taking = takePosterFrame(std::move(player), path, cleanup, clock_);
    co_return co_await std::move(taking);
}

// Reads the caller's file where it lies, so the cleanup is empty: the file is not ours to delete.
QCoro::Task<std::optional<VideoPoster>> DeviceMediaPlatform::posterFrameOfFile(QString path, QString) {
    std::unique_ptr<AttachmentPosterPlayer> player;
    try {
        if (posterPlayers_) player = posterPlayers_();
    } catch (...) {
        player.reset();
    }
    if (!player || !QFileInfo(path).isFile()) co_return std::nullopt;
    auto taking = takePosterFrame(
        std::move(player), path, [] {}, clock_);
    co_return co_await std::move(taking);
}

}  // namespace kavru::media
