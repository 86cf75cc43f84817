#pragma once

// Moving the encrypted blob of an attachment to the service's bucket.
// Staging writes the blob to disk and a row to `attachment_uploads` before
// anything goes out, so an upload survives a restart; carries run one at a
// time in the order asked for (a failed one does not hold up the next),
// mint addresses, upload a thumbnail beside a new mint, send the blob in
// one request or in resumable parts, commit direct-conversation uploads
// and keep the plaintext in the media store. A cancel acts at once; a
// running carry notices it at its next checkpoint.

#include "core/media/attachment_service.h"
#include "core/media/blob_transport.h"
#include "core/media/media_platform.h"
#include "core/media/media_store.h"

#include "base/async/lifetime.h"
#include "base/async/serial_chain.h"
#include "base/json/json.h"
#include "base/random/random_source.h"
#include "base/time/clock.h"
#include "core/storage/rows.h"
#include "proto/chat.pb.h"

#include <QCoroTask>
#include <QSet>

#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::media {

inline constexpr int64_t kStagingLimitBytes = 1073741824;  // 1 GiB
inline constexpr int64_t kUploadDeadlineSeconds = 82800;   // 23 h
inline constexpr int64_t kStagedKeepSeconds = 604800;      // 7 days

// The carry of a cancelled blob id.
class AttachmentUploadCancelled : public std::runtime_error {
public:
    AttachmentUploadCancelled() : std::runtime_error("AttachmentUploadCancelled") {}
};

struct StagedAttachment {
    chat::v1::Attachment attachment;  // with storage key, key and expiry
    QString attachmentId;             // "" when none
    std::vector<UploadedPart> parts;
};

// The parts JSON of a row: [{"n": number, "etag": text}, ...]; text that is
// not a JSON list reads as no parts.
std::vector<UploadedPart> readPartsJson(const QString& text);
QString writePartsJson(const std::vector<UploadedPart>& parts);

// The number of parts of a blob, and the byte range [from, to) of part n.
int64_t partCountOf(int64_t blobLength, int64_t partSize);
std::pair<int64_t, int64_t> partRange(int64_t n, int64_t blobLength, int64_t partSize);

// The attachment object of a channel message, keys in wire order.
Json channelAttachmentWire(const StagedAttachment& staged);

// The wire word of a kind: "image", "video" or "file".
QString kindWord(chat::v1::AttachmentKind kind);

class AttachmentUploadManager {
public:
    AttachmentUploadManager(storage::AppDatabase& db, AttachmentService& api, BlobTransport& transport,
                            MediaStore& store, MediaPlatform& platform, Clock& clock, RandomSource& random);

    // Throws AttachmentTransferFailure stagingFull or lowDisk.
    QCoro::Task<void> requireRoomFor(int64_t size);
    // Encrypts and stages; answers the blob id.
    QCoro::Task<QString> stage(QString conversationId, chat::v1::Attachment description, QString messageId,
                               Bytes plaintext, std::optional<QString> serverId = std::nullopt,
                               QString surface = QStringLiteral("dm"));
    // The same for a file on disk: read in pieces and sealed into staging
    // segment by segment, never held whole. The file must still be the one
    // described (its digest), else uploadFailed and nothing is staged.
    QCoro::Task<QString> stageFile(QString conversationId, chat::v1::Attachment description, QString messageId,
                                   QString path, std::optional<QString> serverId = std::nullopt,
                                   QString surface = QStringLiteral("dm"));
    QCoro::Task<chat::v1::Attachment> run(QString blobId);
    QCoro::Task<StagedAttachment> carry(QString blobId);
    QCoro::Task<void> complete(QString blobId);
    QCoro::Task<void> cancel(QString blobId);
    bool isCancelled(const QString& blobId) const { return cancelled_.contains(blobId); }
    QCoro::Task<std::optional<storage::AttachmentUpload>> forMessage(QString messageId);
    QCoro::Task<std::vector<storage::AttachmentUpload>> pending();
    QCoro::Task<int64_t> sweep();
    QCoro::Task<int64_t> stagedBytesTotal();
    QCoro::Task<chat::v1::Attachment> copyForForward(chat::v1::Attachment description);

    // Carries queued or running.
    std::size_t carriesInFlight() const { return chain_.pending(); }

private:
    struct ThumbSlot {
        QString url;
        QString storageKey;
    };
    struct ThumbnailBlob {
        Bytes bytes;
        Bytes key;
    };

    QCoro::Task<StagedAttachment> carryLocked(QString blobId);
    QCoro::Task<StagedAttachment> carrySteps(QString blobId);
    void checkpoint(const QString& blobId) const;
    QCoro::Task<std::optional<storage::AttachmentUpload>> readRow(QString blobId);
    QCoro::Task<void> updateRow(QString blobId, storage::AttachmentUploadsCompanion changes);
    QCoro::Task<void> deleteRow(QString blobId);
    QCoro::Task<QString> insertStaged(QString blobId, QString conversationId, const chat::v1::Attachment& description,
                                      QString messageId, Bytes blobKey, int64_t cipherSize,
                                      std::optional<QString> serverId, QString surface);
    QCoro::Task<std::optional<ThumbnailBlob>> thumbnailBlobFor(storage::AttachmentUpload row);
    QCoro::Task<storage::AttachmentUpload> mintIfNeeded(storage::AttachmentUpload row, int64_t size, QString kind,
                                                        int64_t thumbSize);
    QCoro::Task<storage::AttachmentUpload> putThumbnailIfMinted(storage::AttachmentUpload row,
                                                                std::optional<ThumbnailBlob> thumb);
    QCoro::Task<void> putWhole(storage::AttachmentUpload row, int64_t length);
    QCoro::Task<storage::AttachmentUpload> putParts(storage::AttachmentUpload row, int64_t length);
    QCoro::Task<std::map<int64_t, QString>> urlsFor(storage::AttachmentUpload row, std::vector<int64_t> numbers,
                                                    bool force);
    QCoro::Task<Bytes> plaintextOf(storage::AttachmentUpload row);
    QCoro::Task<void> discard(storage::AttachmentUpload row);
    QCoro::Task<void> forget(QString blobId);
    QCoro::Task<void> abandonQuietly(QString attachmentId);
    void forgetMemory(const QString& blobId);
    StagedAttachment resultOf(const storage::AttachmentUpload& row, const QDateTime& expiry) const;
    static MediaOwner ownerOf(const storage::AttachmentUpload& row);

    storage::AppDatabase& db_;
    AttachmentService& api_;
    BlobTransport& transport_;
    MediaStore& store_;
    MediaPlatform& platform_;
    Clock& clock_;
    RandomSource& random_;
    std::map<QString, std::vector<MintedPart>> mintedParts_;
    std::map<QString, QString> singleUrl_;
    std::map<QString, ThumbSlot> thumbSlots_;
    QSet<QString> cancelled_;
    SerialChain chain_;
    Lifetime lifetime_;
};

}  // namespace kavru::media
