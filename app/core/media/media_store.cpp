#include "core/media/media_store.h"

#include "core/media/file_kinds.h"
#include "core/media/private_files.h"

#include "base/async/guarded_awaitable.h"
#include "base/async/spawn.h"
#include "core/storage/app_database.h"
#include "core/storage/schema.h"
#include "core/storage/typed.h"
#include "proto/chat.pb.h"

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <algorithm>
#include <map>

#include <cstdio>

namespace kavru::media {

using storage::Conn;
using storage::MediaFile;
using storage::Statement;

namespace {

std::vector<MediaFile> selectRows(Conn& c, const QString& sql, const std::vector<storage::SqlValue>& params) {
    std::vector<MediaFile> rows;
    c.select(sql, params, [&rows](const Statement& s) { rows.push_back(MediaFile::map(s)); });
    return rows;
}

void deleteExact(Conn& c, const QString& key, const QString& conversationId, const QString& messageId) {
    c.execute(
        QStringLiteral("DELETE FROM media_files WHERE storage_key = ? AND conversation_id = ? AND message_id = ?"),
        {key, conversationId, messageId});
    c.announce(QStringLiteral("media_files"));
}

void upsertRow(Conn& c, const MediaFile& row) {
    storage::insertRow(c, storage::mediaFilesTable(), row.toColumns(), storage::InsertMode::UpdateOnConflict);
}

std::optional<Bytes> readWhole(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return Bytes(data.begin(), data.end());
}

void removeEmptyFolder(const QString& path) {
    QDir dir(path);
    if (dir.exists() && dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        QDir().rmdir(path);
}

}  // namespace

std::optional<MediaOwner> ownerOfRow(const MediaFile& row) {
    const auto key = parseStorageKey(row.storageKey);
    if (!key) return std::nullopt;
    if (key->surface == kSurfaceCom)
        return MediaOwner{kSurfaceCom, row.channelId.value_or(row.conversationId), row.messageId};
    return MediaOwner{kSurfaceDm, row.conversationId, row.messageId};
}

MediaStore::MediaStore(storage::AppDatabase& db, MediaPlatform& platform, Clock& clock)
    : db_(db), platform_(platform), clock_(clock) {}

QStringList MediaStore::folders(MediaPlatform& platform) {
    const QString media = platform.mediaDirectoryPath();
    const QString parent = QFileInfo(media).absolutePath();
    return {media, QDir(parent).filePath(QStringLiteral("staging")), QDir(parent).filePath(QStringLiteral("open"))};
}

QCoro::Task<QString> MediaStore::mediaDirectory() {
    const auto guard = lifetime_.guard();
    const QString path = platform_.mediaDirectoryPath();
    const bool created = !QFileInfo(path).isDir();
    makePrivateFolder(path);
    if (created || !mediaExcluded_) {
        auto excluding = guarded(guard, platform_.excludeFromBackup(path));
        co_await std::move(excluding);
        mediaExcluded_ = true;
    }
    root_ = path;
    co_return path;
}

QString MediaStore::stagingDirectory() const {
    return folders(platform_).at(1);
}

QString MediaStore::openDirectory() const {
    return folders(platform_).at(2);
}

QString MediaStore::scratchDirectory() const {
    return QDir(QFileInfo(platform_.mediaDirectoryPath()).absolutePath()).filePath(QStringLiteral("incoming"));
}

QCoro::Task<QString> MediaStore::scratchPath(QString name) {
    const auto guard = lifetime_.guard();
    auto placing = guarded(guard, mediaDirectory());
    co_await std::move(placing);
    const QString folder = scratchDirectory();
    makePrivateFolder(folder);
    co_return QDir(folder).filePath(
        QStringLiteral("%1-%2-%3").arg(clock_.nowMs()).arg(++scratchCount_).arg(sanitizeFilename(name)));
}

QCoro::Task<QString> MediaStore::stagingPath(QString blobId) {
    const auto guard = lifetime_.guard();
    auto placing = guarded(guard, mediaDirectory());
    co_await std::move(placing);
    makePrivateFolder(stagingDirectory());
    co_return stagedPath(blobId);
}

std::optional<int64_t> MediaStore::stagedLength(const QString& blobId) const {
    const QFileInfo info(stagedPath(blobId));
    if (!info.isFile()) return std::nullopt;
    return info.size();
}

QCoro::Task<QString> MediaStore::saveFile(QString plaintextPath, std::optional<QDateTime> expiresAt, QString filename,
                                          MediaOwner owner, QString storageKey) {
    const auto guard = lifetime_.guard();
    auto placing = guarded(guard, pathToSave(storageKey, owner));
    const QString path = co_await std::move(placing);
    const int64_t size = QFileInfo(plaintextPath).size();
    // rename(2) replaces an older copy in one step; the file is whole either way.
    if (::rename(QFile::encodeName(plaintextPath).constData(), QFile::encodeName(path).constData()) != 0)
        throw std::runtime_error("cannot move " + plaintextPath.toStdString() + " into the media folder");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    auto recording = writeRow(storageKey, owner, filename, size, expiresAt);
    co_await std::move(recording);
    co_return path;
}

QCoro::Task<QString> MediaStore::pathToSave(QString storageKey, MediaOwner owner) {
    const auto guard = lifetime_.guard();
    const auto place = placeOf(storageKey, owner);
    if (!place) throw InvalidStorageKey(owner.surface);
    auto placing = guarded(guard, mediaDirectory());
    const QString root = co_await std::move(placing);
    const QString path = QDir(root).filePath(*place);
    makePrivateFolder(QFileInfo(path).absolutePath());
    co_return path;
}

QCoro::Task<void> MediaStore::writeRow(QString storageKey, MediaOwner owner, QString filename, int64_t size,
                                       std::optional<QDateTime> expiresAt) {
    MediaFile row{storageKey,
                  owner.conversationId,
                  owner.messageId,
                  filename,
                  size,
                  QDateTime::fromMSecsSinceEpoch(clock_.nowMs(), Qt::UTC),
                  owner.surface == kSurfaceCom ? std::optional<QString>(owner.conversationId) : std::nullopt,
                  expiresAt};
    const auto job = [row](Conn& c) { upsertRow(c, row); };
    co_await db_.run(job);
}

QString MediaStore::stagedPath(const QString& blobId) const {
    return QDir(stagingDirectory()).filePath(blobId);
}

QCoro::Task<QString> MediaStore::save(Bytes bytes, std::optional<QDateTime> expiresAt, QString filename,
                                      MediaOwner owner, QString storageKey) {
    const auto guard = lifetime_.guard();
    auto placing = guarded(guard, pathToSave(storageKey, owner));
    const QString path = co_await std::move(placing);
    writePrivateFile(path, bytes);
    auto recording = writeRow(storageKey, owner, filename, static_cast<int64_t>(bytes.size()), expiresAt);
    co_await std::move(recording);
    co_return path;
}

QCoro::Task<std::optional<QString>> MediaStore::file(QString storageKey, MediaOwner owner) {
    const auto guard = lifetime_.guard();
    const auto place = placeOf(storageKey, owner);
    if (!place) co_return std::nullopt;
    auto placing = guarded(guard, mediaDirectory());
    const QString root = co_await std::move(placing);
    const QString path = QDir(root).filePath(*place);
    if (QFileInfo(path).isFile()) co_return path;
    co_await forgetPlace(storageKey, owner);
    co_return std::nullopt;
}

QCoro::Task<std::optional<Bytes>> MediaStore::bytes(QString storageKey, MediaOwner owner) {
    const auto path = co_await file(storageKey, owner);
    if (!path) co_return std::nullopt;
    co_return readWhole(*path);
}

std::optional<QString> MediaStore::fileSync(const QString& storageKey, const MediaOwner& owner) const {
    if (!root_) return std::nullopt;
    const auto place = placeOf(storageKey, owner);
    if (!place) return std::nullopt;
    const QString path = QDir(*root_).filePath(*place);
    if (!QFileInfo(path).isFile()) return std::nullopt;
    return path;
}

namespace {

// Copies the stored file under its readable name in pieces, on the calling
// (worker) thread. The copy is thrown away at will, so it does not wait for
// the disk; it appears whole or not at all. False when it cannot be made.
bool copyForOpening(const QString& stored, const QString& folder, const QString& copy) {
    try {
        makePrivateFolder(folder);
        const QFileInfo existing(copy);
        if (existing.isFile() && existing.size() == QFileInfo(stored).size()) return true;
        QFile source(stored);
        if (!source.open(QIODevice::ReadOnly)) return false;
        PrivateFileWriter writer(copy, PrivateFileWriter::Durability::scratch);
        QByteArray piece;
        while (!(piece = source.read(1 << 20)).isEmpty())
            writer.write(reinterpret_cast<const uint8_t*>(piece.constData()), static_cast<std::size_t>(piece.size()));
        if (source.error() != QFileDevice::NoError) return false;
        writer.commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

QCoro::Task<std::optional<QString>> MediaStore::openableFile(QString filename, MediaOwner owner, QString storageKey) {
    const auto guard = lifetime_.guard();
    const auto stored = fileSync(storageKey, owner);
    const auto place = placeOf(storageKey, owner);
    if (!stored || !root_ || !place) co_return std::nullopt;
    const QString open = openDirectory();
    const QString folder = QDir(open).filePath(*place);
    const QString copy = QDir(folder).filePath(sanitizeFilename(filename));
    const QString from = *stored;
    QFuture<bool> copying = QtConcurrent::run([from, folder, copy] { return copyForOpening(from, folder, copy); });
    const bool made = co_await guarded(guard, std::move(copying));
    if (!made) co_return std::nullopt;
    if (!openExcluded_) {
        openExcluded_ = true;
        auto exclude = [](MediaPlatform& platform, QString path) -> QCoro::Task<void> {
            try {
                co_await platform.excludeFromBackup(path);
            } catch (...) {}
        };
        spawn(exclude(platform_, open), "exclude the open folder from back-up");
    }
    co_return copy;
}

QCoro::Task<void> MediaStore::forgetPlace(QString storageKey, MediaOwner owner) {
    const auto job = [storageKey, owner](Conn& c) {
        if (owner.surface == kSurfaceCom) {
            c.execute(QStringLiteral("DELETE FROM media_files WHERE storage_key = ? AND conversation_id = ?"),
                      {storageKey, owner.conversationId});
            c.announce(QStringLiteral("media_files"));
        } else {
            deleteExact(c, storageKey, owner.conversationId, owner.messageId);
        }
    };
    co_await db_.run(job);
}

QCoro::Task<void> MediaStore::deletePlace(QString storageKey, MediaOwner owner) {
    const auto guard = lifetime_.guard();
    const auto place = placeOf(storageKey, owner);
    if (!place) co_return;
    auto placing = guarded(guard, mediaDirectory());
    const QString root = co_await std::move(placing);
    const QString path = QDir(root).filePath(*place);
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw std::runtime_error("cannot delete " + path.toStdString());
    removeEmptyFolder(QFileInfo(path).absolutePath());
    const QString opened = QDir(openDirectory()).filePath(*place);
    if (QFileInfo(opened).isDir()) QDir(opened).removeRecursively();
    removeEmptyFolder(QFileInfo(opened).absolutePath());
    co_await forgetPlace(storageKey, owner);
}

QCoro::Task<void> MediaStore::remove(QString storageKey, MediaOwner owner) {
    const auto guard = lifetime_.guard();
    if (!placeOf(storageKey, owner)) co_return;
    const auto job = [storageKey, owner](Conn& c) {
        deleteExact(c, storageKey, owner.conversationId, owner.messageId);
        if (owner.surface != kSurfaceCom) return false;
        return c
            .scalarInt(
                QStringLiteral("SELECT 1 FROM media_files WHERE storage_key = ? AND conversation_id = ? LIMIT 1"),
                {storageKey, owner.conversationId})
            .has_value();
    };
    auto checking = guarded(guard, db_.run(job));
    const bool stillUsed = co_await std::move(checking);
    if (stillUsed) co_return;
    co_await deletePlace(storageKey, owner);
}

QCoro::Task<void> MediaStore::removeFile(MediaFile row) {
    const auto owner = ownerOfRow(row);
    if (!owner) {
        const auto job = [row](Conn& c) { deleteExact(c, row.storageKey, row.conversationId, row.messageId); };
        co_await db_.run(job);
        co_return;
    }
    co_await deletePlace(row.storageKey, *owner);
}

QCoro::Task<void> MediaStore::reconcileChannel(QSet<QString> keep, QString channelId, bool complete) {
    if (!complete) co_return;
    const auto guard = lifetime_.guard();
    const auto job = [channelId](Conn& c) {
        return selectRows(c, QStringLiteral("SELECT * FROM media_files WHERE channel_id = ?"), {channelId});
    };
    auto reading = guarded(guard, db_.run(job));
    const auto rows = co_await std::move(reading);
    for (const auto& row : rows) {
        if (keep.contains(row.storageKey)) continue;
        auto removing = guarded(guard, removeFile(row));
        co_await std::move(removing);
    }
}

QCoro::Task<void> MediaStore::channelMessageStored(QString channelId, QString clientMessageId, QString messageId) {
    const auto job = [=](Conn& c) {
        c.execute(QStringLiteral("UPDATE OR REPLACE media_files SET message_id = ? WHERE conversation_id = ? AND "
                                 "message_id = ? AND channel_id IS NOT NULL"),
                  {messageId, channelId, clientMessageId});
        c.announce(QStringLiteral("media_files"));
    };
    co_await db_.run(job);
}

QCoro::Task<void> MediaStore::pruneMediaOfChannels(QSet<QString> channelIds) {
    if (channelIds.isEmpty()) co_return;
    const auto guard = lifetime_.guard();
    const auto job = [](Conn& c) {
        return selectRows(c, QStringLiteral("SELECT * FROM media_files WHERE channel_id IS NOT NULL"), {});
    };
    auto reading = guarded(guard, db_.run(job));
    const auto rows = co_await std::move(reading);
    for (const auto& row : rows) {
        if (!row.channelId || !channelIds.contains(*row.channelId)) continue;
        auto removing = guarded(guard, removeFile(row));
        co_await std::move(removing);
    }
}

QCoro::Task<std::vector<MediaFile>> MediaStore::allFiles() {
    const auto job = [](Conn& c) {
        return selectRows(c, QStringLiteral("SELECT * FROM media_files ORDER BY size_bytes DESC"), {});
    };
    const auto rows = co_await db_.run(job);
    std::vector<MediaFile> out;
    QSet<QPair<QString, QString>> seen;
    for (const auto& row : rows) {
        if (row.channelId) {
            const QPair<QString, QString> key{row.storageKey, row.conversationId};
            if (seen.contains(key)) continue;
            seen.insert(key);
        }
        out.push_back(row);
    }
    co_return out;
}

QCoro::Task<QString> MediaStore::stage(QString blobId, Bytes encrypted) {
    const auto guard = lifetime_.guard();
    auto placing = guarded(guard, mediaDirectory());
    co_await std::move(placing);
    makePrivateFolder(stagingDirectory());
    const QString path = stagedPath(blobId);
    writePrivateFile(path, encrypted);
    co_return path;
}

QCoro::Task<std::optional<Bytes>> MediaStore::stagedBytes(QString blobId) {
    co_return readWhole(stagedPath(blobId));
}

QCoro::Task<QStringList> MediaStore::stagedIds() {
    QDir dir(stagingDirectory());
    if (!dir.exists()) co_return QStringList{};
    co_return dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QCoro::Task<void> MediaStore::discardStaged(QString blobId) {
    const QString path = stagedPath(blobId);
    // Off the loop: freeing the blocks of a large staged blob takes the
    // file system tens of milliseconds.
    QFuture<bool> removal = QtConcurrent::run([path] { return !QFileInfo::exists(path) || QFile::remove(path); });
    if (!co_await removal) throw std::runtime_error("cannot delete " + path.toStdString());
}

QCoro::Task<void> MediaStore::ensureReady() {
    const auto guard = lifetime_.guard();
    auto placing = guarded(guard, mediaDirectory());
    const QString root = co_await std::move(placing);
    if (ready_) co_return;
    ready_ = true;
    // Partial downloads and decrypted copies of an earlier run.
    if (QFileInfo(scratchDirectory()).isDir()) QDir(scratchDirectory()).removeRecursively();
    auto adopting = guarded(guard, adoptFilesFromBefore(root));
    co_await std::move(adopting);
    sweepOpenedCopies(root);
}

QCoro::Task<void> MediaStore::adoptFilesFromBefore(QString root) {
    const auto guard = lifetime_.guard();
    const QSet<QString> loose = [&root] {
        const QStringList names = QDir(root).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        return QSet<QString>(names.begin(), names.end());
    }();
    if (loose.isEmpty()) co_return;

    const auto rowsJob = [](Conn& c) {
        return selectRows(c, QStringLiteral("SELECT * FROM media_files WHERE message_id = ''"), {});
    };
    auto reading = guarded(guard, db_.run(rowsJob));
    const auto rows = co_await std::move(reading);

    struct Namer {
        QString conversationId;
        QString messageId;
    };
    std::optional<std::map<QString, Namer>> namers;
    const auto namersJob = [](Conn& c) {
        std::map<QString, Namer> map;
        c.select(QStringLiteral("SELECT id, conversation_id, attachment FROM messages WHERE attachment IS NOT NULL "
                                "AND deleted_by IS NULL ORDER BY created_at ASC, id ASC"),
                 {}, [&map](const Statement& s) {
                     const storage::Blob blob = s.blob(2);
                     chat::v1::Attachment a;
                     if (!a.ParseFromArray(blob.data(), static_cast<int>(blob.size()))) return;
                     for (const std::string& key : {a.storagekey(), a.thumbstoragekey()}) {
                         const QString k = QString::fromStdString(key);
                         if (k.startsWith(QLatin1String("dm/")) && !map.count(k))
                             map.emplace(k, Namer{s.text(1), s.text(0)});
                     }
                 });
        return map;
    };

    for (const auto& row : rows) {
        const auto key = parseStorageKey(row.storageKey);
        if (!key || !loose.contains(key->uuid)) continue;
        MediaOwner owner;
        std::optional<Namer> namer;
        if (key->surface == kSurfaceCom) {
            owner = {kSurfaceCom, row.channelId.value_or(row.conversationId), QString()};
        } else {
            if (!namers) {
                auto naming = guarded(guard, db_.run(namersJob));
                namers = co_await std::move(naming);
            }
            const auto hit = namers->find(row.storageKey);
            if (hit != namers->end()) namer = hit->second;
            owner = {kSurfaceDm, namer ? namer->conversationId : QString(), namer ? namer->messageId : QString()};
        }
        const QString place = *placeOf(row.storageKey, owner);
        const QString from = QDir(root).filePath(key->uuid);
        const QString to = QDir(root).filePath(place);
        if (QFileInfo(from).isFile()) {
            makePrivateFolder(QFileInfo(to).absolutePath());
            QFile::rename(from, to);
        }
        if (!QFileInfo(to).isFile()) {
            const auto job = [row](Conn& c) { deleteExact(c, row.storageKey, row.conversationId, row.messageId); };
            auto dropping = guarded(guard, db_.run(job));
            co_await std::move(dropping);
        } else if (namer) {
            const MediaFile moved = row.copyWith(namer->conversationId, namer->messageId);
            const auto job = [row, moved](Conn& c) {
                c.transaction([&](Conn& t) {
                    deleteExact(t, row.storageKey, row.conversationId, row.messageId);
                    upsertRow(t, moved);
                });
            };
            auto moving = guarded(guard, db_.run(job));
            co_await std::move(moving);
        }
    }
}

void MediaStore::sweepOpenedCopies(const QString& root) {
    const QString open = openDirectory();
    if (!QFileInfo(open).isDir()) return;
    const QDir openDir(open);
    QDirIterator files(open, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = openDir.relativeFilePath(QFileInfo(path).absolutePath());
        const bool keep = relative != QLatin1String(".") && QFileInfo(QDir(root).filePath(relative)).isFile();
        if (!keep) QFile::remove(path);
    }
    QStringList folders;
    QDirIterator dirs(open, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (dirs.hasNext()) folders << dirs.next();
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : folders) removeEmptyFolder(folder);
}

}  // namespace kavru::media
