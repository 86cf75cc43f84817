/*
 * Turns a path into a PickedFile and can later tell whether the file behind it has changed, by
 * comparing size and modification time. pickImageInMemory awaits the platform's picker, then uses
 * that check on a pool thread just before it reads the file into memory.
 */
#include "core/media/media_platform.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

namespace kavru::media {

namespace {

struct FileFacts {
    int64_t size = 0;
    int64_t modifiedNs = 0;
};

// Follows symbolic links and accepts only regular files, so a folder, a pipe, or a missing or
// empty path gives nothing. Seconds and nanoseconds are joined: 5 s and 20 ns become 5000000020.
std::optional<FileFacts> factsOf(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileFacts{static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

std::optional<PickedFile> pickedFileAt(const QString& path) {
    const std::optional<FileFacts> facts = factsOf(path);
    if (!facts || !QFileInfo(path).isReadable()) return std::nullopt;
    PickedFile picked;
    picked.name = QFileInfo(path).fileName();
    picked.path = QFileInfo(path).absoluteFilePath();
    picked.size = facts->size;
    picked.modifiedNs = facts->modifiedNs;
    picked.type = QMimeDatabase().mimeTypeForFile(path).name();
    return picked;
}

bool stillAsPicked(const PickedFile& picked) {
    const std::optional<FileFacts> facts = factsOf(picked.path);
    return facts && facts->size == picked.size && facts->modifiedNs == picked.modifiedNs;
}

QCoro::Task<std::optional<PickedFile>> pickImageInMemory(MediaPlatform& platform, int64_t limit) {
    auto picking = platform.pickImageFromLibrary();
    std::optional<PickedFile> picked = co_await std::move(picking);
    if (!picked || !picked->onDisk()) co_return picked;
    // The limit applies only to files on disk; other picks were returned above.
    if (picked->size > limit) co_return std::nullopt;
    auto work = [file = *picked, limit]() -> std::optional<PickedFile> {
        QFile source(file.path);
        if (!stillAsPicked(file) || !source.open(QIODevice::ReadOnly)) return std::nullopt;
        // One byte past the limit reveals growth since the check: with limit and size both 100, a
        // file grown to 150 yields 101 bytes and is refused.
        const QByteArray all = source.read(limit + 1);
        if (source.error() != QFileDevice::NoError || all.size() != file.size) return std::nullopt;
        PickedFile read = file;
        read.bytes.assign(all.begin(), all.end());
        return read;
    };
    QFuture<std::optional<PickedFile>> reading = QtConcurrent::run(std::move(work));
    co_return co_await reading;
}

}  // namespace kavru::media
