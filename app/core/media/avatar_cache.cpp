#include "core/media/avatar_cache.h"

#include "core/media/private_files.h"

#include "base/async/guarded.h"
#include "core/storage/app_database.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace kavru::media {

namespace {

QString avatarKeyOf(FaceKind kind, const QString& id) {
    return faceKindWireName(kind) + u'|' + id;
}

std::optional<QByteArray> readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return data;
}

}  // namespace

bool isAvatarCacheId(const QString& id) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return plain.match(id).hasMatch();
}

QString avatarCacheFile(const QString& root, FaceKind kind, const QString& id) {
    if (!isAvatarCacheId(id)) throw std::invalid_argument("id: is not one plain path segment");
    return QDir(QDir(root).filePath(faceKindWireName(kind))).filePath(id);
}

AvatarCache::AvatarCache(storage::AppDatabase& db, AvatarPictures& pictures, QString root)
    : db_(db), pictures_(pictures), root_(std::move(root)) {}

QByteArray AvatarCache::remember(const QString& key, const QString& stamp, const QByteArray& bytes) {
    QByteArray kept = bytes;
    const auto it = std::find_if(memory_.begin(), memory_.end(), [&key](const Entry& e) { return e.key == key; });
    if (it != memory_.end()) {
        if (it->stamp == stamp) kept = it->bytes;
        memory_.erase(it);
    }
    memory_.push_back(Entry{key, stamp, kept});
    while (memory_.size() > kAvatarMemoryEntries) memory_.erase(memory_.begin());
    return kept;
}

std::optional<QByteArray> AvatarCache::peekBytes(FaceKind kind, const QString& id,
                                                 const std::optional<QString>& stamp) const {
    if (!stamp || stamp->isEmpty()) return std::nullopt;
    const QString key = avatarKeyOf(kind, id.trimmed());
    for (const auto& e : memory_)
        if (e.key == key && e.stamp == *stamp) return e.bytes;
    return std::nullopt;
}

std::optional<QByteArray> AvatarCache::readStored(FaceKind kind, const QString& id) {
    const QString file = avatarCacheFile(root_, kind, id);
    if (auto bytes = readFile(file)) return bytes;
    if (kind != FaceKind::user) return std::nullopt;
    // The older flat layout: copied into place on the first read.
    const QString flat = QDir(root_).filePath(id);
    auto bytes = readFile(flat);
    if (!bytes) return std::nullopt;
    try {
        makePrivateFolder(QFileInfo(file).absolutePath());
        writePrivateFile(file, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->constData()),
                                                        static_cast<std::size_t>(bytes->size())));
        QFile::remove(flat);
    } catch (const std::exception&) {}
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> AvatarCache::bytesFor(FaceKind kind, QString id, std::optional<QString> stamp) {
    const auto guard = lifetime_.guard();
    id = id.trimmed();
    if (!isAvatarCacheId(id)) co_return std::nullopt;
    if (!stamp || stamp->isEmpty()) {
        co_await evictKey(kind, id);
        co_return std::nullopt;
    }
    const QString wire = faceKindWireName(kind);
    auto hashing = guarded(guard, db_.run(storage::q::avatarCacheHash, wire, id));
    const std::optional<QString> hash = co_await std::move(hashing);
    std::optional<QByteArray> stored;
    if (hash && *hash == *stamp) {
        stored = readStored(kind, id);
        if (stored) co_return remember(avatarKeyOf(kind, id), *stamp, *stored);
    }
    // A stored hash without its file would be answered "not modified"
    // forever: ask without it then.
    const bool fileMissing = hash && *hash == *stamp && !stored;
    AvatarFetch fetched;
    bool failed = false;
    try {
        auto fetching = guarded(guard, pictures_.fetchPicture(kind, id, fileMissing ? std::nullopt : hash));
        fetched = co_await std::move(fetching);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failed = true;
    }
    if (failed || fetched.status == AvatarFetchStatus::notModified)
        co_return readFile(avatarCacheFile(root_, kind, id));
    if (fetched.status == AvatarFetchStatus::notFound || fetched.bytes.isEmpty()) {
        co_await evictKey(kind, id);
        co_return std::nullopt;
    }
    const QString file = avatarCacheFile(root_, kind, id);
    makePrivateFolder(QFileInfo(file).absolutePath());
    writePrivateFile(file, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(fetched.bytes.constData()),
                                                    static_cast<std::size_t>(fetched.bytes.size())));
    if (kind == FaceKind::user) QFile::remove(QDir(root_).filePath(id));
    auto storing = guarded(guard, db_.run(storage::q::setAvatarCacheHash, wire, id, *stamp));
    co_await std::move(storing);
    co_return remember(avatarKeyOf(kind, id), *stamp, fetched.bytes);
}

QCoro::Task<void> AvatarCache::evictKey(FaceKind kind, QString id) {
    const QString key = avatarKeyOf(kind, id);
    memory_.erase(std::remove_if(memory_.begin(), memory_.end(), [&key](const Entry& e) { return e.key == key; }),
                  memory_.end());
    if (isAvatarCacheId(id)) {
        QFile::remove(avatarCacheFile(root_, kind, id));
        if (kind == FaceKind::user) QFile::remove(QDir(root_).filePath(id));
    }
    auto deleting = db_.run(storage::q::deleteAvatarCacheRow, faceKindWireName(kind), id);
    co_await std::move(deleting);
}

QCoro::Task<void> AvatarCache::evict(QString userId) {
    const QString id = userId.trimmed();
    if (id.isEmpty()) co_return;
    co_await evictKey(FaceKind::user, id);
}

QCoro::Task<void> AvatarCache::prune(FaceKind kind, QSet<QString> keep) {
    const auto guard = lifetime_.guard();
    auto listing = guarded(guard, db_.run(storage::q::avatarCacheIds, faceKindWireName(kind)));
    const QSet<QString> ids = co_await std::move(listing);
    for (const QString& id : ids) {
        if (keep.contains(id)) continue;
        auto evicting = guarded(guard, evictKey(kind, id));
        co_await std::move(evicting);
    }
}

QString AvatarCrop::toString() const {
    return QStringLiteral("AvatarCrop(left: %1, top: %2, side: %3)").arg(left).arg(top).arg(side);
}

std::optional<QByteArray> encodeAvatarJpeg(AvatarCrop crop, int height, std::span<const uint8_t> rgba, int width) {
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4) return std::nullopt;
    const int side = std::clamp(crop.side, 1, std::min(width, height));
    const int left = std::clamp(crop.left, 0, width - side);
    const int top = std::clamp(crop.top, 0, height - side);
    const QImage image(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888);
    QImage square = image.copy(left, top, side, side).convertToFormat(QImage::Format_RGB888);
    if (side > kAvatarSide)
        square = square.scaled(kAvatarSide, kAvatarSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray last;
    for (int quality : {85, 75, 65, 50, 35}) {
        last.clear();
        QBuffer buffer(&last);
        buffer.open(QIODevice::WriteOnly);
        if (!square.save(&buffer, "JPEG", quality)) return std::nullopt;
        if (last.size() <= kAvatarMaxBytes) return last;
    }
    return last;
}

}  // namespace kavru::media
