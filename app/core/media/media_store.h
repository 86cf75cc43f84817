#pragma once

// The plaintext copy of every attachment this device uploaded or
// downloaded: one file per owner and storage key under the media folder,
// recorded in `media_files`. Beside the media folder lie "staging" (the
// encrypted blobs of unfinished uploads) and "open" (readable copies under
// their own names for other applications). Every folder is 0700 and every
// file 0600; a saved file appears whole or not at all.

#include "core/media/media_owner.h"
#include "core/media/media_platform.h"

#include "base/bytes/bytes.h"
#include "base/time/clock.h"
#include "core/storage/rows.h"

#include "base/async/lifetime.h"

#include <QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::media {

// A storage key that is not one of the owner's surface.
class InvalidStorageKey : public std::invalid_argument {
public:
    explicit InvalidStorageKey(const QString& surface)
        : std::invalid_argument("storageKey: not a storage key of " + surface.toStdString() + "/") {}
};

class MediaStore {
public:
    MediaStore(storage::AppDatabase& db, MediaPlatform& platform, Clock& clock);

    // Writes the file (whole, 0600) and its row; answers the file's path.
    QCoro::Task<QString> save(Bytes bytes, std::optional<QDateTime> expiresAt, QString filename, MediaOwner owner,
                              QString storageKey);
    // The stored file, or none (a file gone by hand drops its rows).
    QCoro::Task<std::optional<QString>> file(QString storageKey, MediaOwner owner);
    QCoro::Task<std::optional<Bytes>> bytes(QString storageKey, MediaOwner owner);
    // At once, from the folder resolved earlier in this run; changes no row.
    std::optional<QString> fileSync(const QString& storageKey, const MediaOwner& owner) const;
    // A readable copy under the file's safe name in the open folder, made
    // on a worker thread; none when the file is not stored or the copy
    // cannot be made.
    QCoro::Task<std::optional<QString>> openableFile(QString filename, MediaOwner owner, QString storageKey);

    QCoro::Task<void> remove(QString storageKey, MediaOwner owner);
    QCoro::Task<void> removeFile(storage::MediaFile row);
    QCoro::Task<void> reconcileChannel(QSet<QString> keep, QString channelId, bool complete);
    QCoro::Task<void> channelMessageStored(QString channelId, QString clientMessageId, QString messageId);
    QCoro::Task<void> pruneMediaOfChannels(QSet<QString> channelIds);
    // Largest first; one entry per channel file.
    QCoro::Task<std::vector<storage::MediaFile>> allFiles();

    // Encrypted blobs of unfinished uploads.
    QCoro::Task<QString> stage(QString blobId, Bytes encrypted);
    QCoro::Task<std::optional<Bytes>> stagedBytes(QString blobId);
    QCoro::Task<QStringList> stagedIds();
    QCoro::Task<void> discardStaged(QString blobId);
    QString stagedPath(const QString& blobId) const;
    // The staged blob's path with its folder made, for a writer of its own.
    QCoro::Task<QString> stagingPath(QString blobId);
    // The staged blob's length, or none when it is missing.
    std::optional<int64_t> stagedLength(const QString& blobId) const;

    // Path forms for files too large to hold whole. A fresh path in the
    // private scratch folder beside the media folder (emptied at start),
    // ending in `name`; nothing is created at it.
    QCoro::Task<QString> scratchPath(QString name);
    // Moves a complete plaintext file (written privately, on the media
    // folder's volume: the scratch folder) into place and writes its row,
    // as `save` does for bytes; answers the stored file.
    QCoro::Task<QString> saveFile(QString plaintextPath, std::optional<QDateTime> expiresAt, QString filename,
                                  MediaOwner owner, QString storageKey);

    // The media, staging and open folders, in that order.
    static QStringList folders(MediaPlatform& platform);

    // Resolves the media folder; the first time in a run also adopts files
    // of the older flat layout and sweeps opened copies whose file is gone.
    QCoro::Task<void> ensureReady();

private:
    QCoro::Task<QString> mediaDirectory();
    QString stagingDirectory() const;
    QString openDirectory() const;
    QString scratchDirectory() const;
    // Where the file of a key and owner goes, its folder made; throws
    // InvalidStorageKey for a key that is not of the owner's surface.
    QCoro::Task<QString> pathToSave(QString storageKey, MediaOwner owner);
    // Inserts or updates the row of a file just written.
    QCoro::Task<void> writeRow(QString storageKey, MediaOwner owner, QString filename, int64_t size,
                               std::optional<QDateTime> expiresAt);
    QCoro::Task<void> forgetPlace(QString storageKey, MediaOwner owner);
    QCoro::Task<void> deletePlace(QString storageKey, MediaOwner owner);
    QCoro::Task<void> adoptFilesFromBefore(QString root);
    void sweepOpenedCopies(const QString& root);

    storage::AppDatabase& db_;
    MediaPlatform& platform_;
    Clock& clock_;
    bool mediaExcluded_ = false;
    bool openExcluded_ = false;
    bool ready_ = false;
    uint64_t scratchCount_ = 0;
    std::optional<QString> root_;
    Lifetime lifetime_;
};

// The owner a stored row belongs to, or none when its key does not parse.
std::optional<MediaOwner> ownerOfRow(const storage::MediaFile& row);

}  // namespace kavru::media
