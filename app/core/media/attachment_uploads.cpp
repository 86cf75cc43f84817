/*
 * Keeps sealed attachments on disk, with one attachment_uploads row each, and carries them to the
 * service. Staging seals the plaintext under a fresh key and inserts the row; carrying then makes
 * a thumbnail, mints, uploads, commits where the surface needs it, and saves the plaintext in the
 * media store. The row holds what must outlast a restart, such as ids, finished parts and expiry,
 * while upload URLs live only in memory maps. Cancelling marks the blob id in cancelled_, which a
 * running carry checks between its steps. Completing an upload, or sweeping, clears what staging
 * left.
 */
#include "core/media/attachment_uploads.h"

#include "core/media/file_kinds.h"
#include "core/media/images.h"
#include "core/media/private_files.h"
#include "core/media/streamed_blobs.h"
#include "core/media/transfer_failure.h"

#include "base/async/guarded.h"
#include "base/bytes/encoding.h"
#include "base/random/uuid.h"
#include "core/crypto/attachment_blob.h"
#include "core/storage/app_database.h"
#include "core/storage/schema.h"
#include "core/storage/typed.h"

#include <QFileInfo>
#include <QTimeZone>

namespace kavru::media {

using storage::AttachmentUpload;
using storage::AttachmentUploadsCompanion;
using storage::Conn;

namespace {

QDateTime utcFromMs(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

std::span<const uint8_t> bytesOfString(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string stringOfBytes(std::span<const uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

Bytes serialise(const chat::v1::Attachment& a) {
    const std::string s = a.SerializeAsString();
    return Bytes(s.begin(), s.end());
}

chat::v1::Attachment parseDescribed(const Bytes& bytes) {
    chat::v1::Attachment a;
    if (!a.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
        throw std::runtime_error("the staged description does not parse");
    return a;
}

AttachmentTransferFailure failure(AttachmentProblem p) {
    return AttachmentTransferFailure::of(p);
}

}  // namespace

// Text that is not an array gives no parts, and items that are not objects are skipped. A
// JsonReadError anywhere drops the entries already read too, so putParts then sees every part as
// missing and sends it again.
std::vector<UploadedPart> readPartsJson(const QString& text) {
    std::vector<UploadedPart> parts;
    try {
        const Json list = parseJson(text.toStdString());
        if (!list.is_array()) return parts;
        for (const Json& item : list) {
            if (!item.is_object()) continue;
            parts.push_back(UploadedPart{required<int64_t>(item, "n"), required<QString>(item, "etag")});
        }
    } catch (const JsonReadError&) {
        return {};
    }
    return parts;
}

// Uses the short field names readPartsJson looks for; these differ from the names in
// channelAttachmentWire.
QString writePartsJson(const std::vector<UploadedPart>& parts) {
    Json list = Json::array();
    for (const auto& p : parts) {
        Json item = Json::object();
        item["n"] = p.partNumber;
        item["etag"] = p.etag.toStdString();
        list.push_back(std::move(item));
    }
    return QString::fromStdString(list.dump());
}

// Division rounded up: 10 bytes in parts of 4 give (10 + 3) / 4 = 3 parts, and 8 bytes give 11 / 4
// = 2. The part size must be at least 1, which putParts checks first.
int64_t partCountOf(int64_t blobLength, int64_t partSize) {
    return (blobLength + partSize - 1) / partSize;
}

// The byte range of part n, counted from 1, with the end excluded. For 10 bytes in parts of 4,
// part 3 is {8, min(12, 10)} = {8, 10}, so the last part may be shorter.
std::pair<int64_t, int64_t> partRange(int64_t n, int64_t blobLength, int64_t partSize) {
    return {(n - 1) * partSize, std::min(n * partSize, blobLength)};
}

QString kindWord(chat::v1::AttachmentKind kind) {
    switch (kind) {
    case chat::v1::ATTACHMENT_KIND_IMAGE:
        return QStringLiteral("image");
    case chat::v1::ATTACHMENT_KIND_VIDEO:
        return QStringLiteral("video");
    default:
        return QStringLiteral("file");
    }
}

// Zero dimensions, an empty blurhash and an absent thumbnail are left out rather than sent as
// empty values. The thumbnail's storage key and key go together, decided by the storage key alone.
Json channelAttachmentWire(const StagedAttachment& staged) {
    const auto& a = staged.attachment;
    Json out = Json::object();
    out["attachment_id"] = staged.attachmentId.toStdString();
    out["kind"] = kindWord(a.kind()).toStdString();
    out["storage_key"] = a.storagekey();
    const bool hasThumb = !a.thumbstoragekey().empty();
    if (hasThumb) out["thumb_storage_key"] = a.thumbstoragekey();
    // The keys are raw bytes, which a JSON string cannot carry as they are.
    out["key"] = toBase64(bytesOfString(a.key()));
    if (hasThumb) out["thumb_key"] = toBase64(bytesOfString(a.thumbkey()));
    out["filename"] = a.filename();
    out["size"] = a.size();
    if (a.width() != 0) out["width"] = a.width();
    if (a.height() != 0) out["height"] = a.height();
    if (!a.blurhash().empty()) out["blurhash"] = a.blurhash();
    // Filled only after a multi-part upload, since putWhole records no parts.
    if (!staged.parts.empty()) {
        Json parts = Json::array();
        for (const auto& p : staged.parts) {
            Json item = Json::object();
            item["part_number"] = p.partNumber;
            item["etag"] = p.etag.toStdString();
            parts.push_back(std::move(item));
        }
        out["parts"] = std::move(parts);
    }
    return out;
}

AttachmentUploadManager::AttachmentUploadManager(storage::AppDatabase& db, AttachmentService& api,
                                                 BlobTransport& transport, MediaStore& store, MediaPlatform& platform,
                                                 Clock& clock, RandomSource& random)
    : db_(db), api_(api), transport_(transport), store_(store), platform_(platform), clock_(clock), random_(random) {}

// Sums the sealed sizes of all rows, committed ones included until their rows are deleted. SUM
// over no rows is NULL, hence the COALESCE.
QCoro::Task<int64_t> AttachmentUploadManager::stagedBytesTotal() {
    const auto job = [](Conn& c) {
        return c.scalarInt(QStringLiteral("SELECT COALESCE(SUM(cipher_size), 0) FROM attachment_uploads")).value_or(0);
    };
    co_return co_await db_.run(job);
}

// Staging does not call this itself, so a caller that wants the limits kept awaits it first.
// Filling the staging area exactly is allowed. A file of 100 MiB needs 300 MiB of free disk; when
// the free space is unknown, that check is skipped.
QCoro::Task<void> AttachmentUploadManager::requireRoomFor(int64_t size) {
    // The pattern used throughout: the guard is taken before the first suspension, and guarded()
    // makes an await end in OwnerGone if the manager went away meanwhile, so the code after it
    // does not touch a destroyed object.
    const auto guard = lifetime_.guard();
    auto totalling = guarded(guard, stagedBytesTotal());
    const int64_t staged = co_await std::move(totalling);
    if (size + staged > kStagingLimitBytes) throw failure(AttachmentProblem::stagingFull);
    const auto free = co_await platform_.freeDiskBytes();
    if (free && *free < 3 * size) throw failure(AttachmentProblem::lowDisk);
}

QCoro::Task<QString> AttachmentUploadManager::stage(QString conversationId, chat::v1::Attachment description,
                                                    QString messageId, Bytes plaintext, std::optional<QString> serverId,
                                                    QString surface) {
    const auto guard = lifetime_.guard();
    crypto::AttachmentKeys keys = crypto::generateAttachmentKeys();
    // Copied out before the key is moved into the sealing call; the row needs it to open the blob
    // again and to hand it to the receivers.
    Bytes blobKey(keys.attachmentKey.data(), keys.attachmentKey.data() + keys.attachmentKey.size());
    const QString blobId = uuidV4(random_);
    auto pathing1 = guarded(guard, store_.stagingPath(blobId));
    const QString path = co_await std::move(pathing1);
    auto sealing = guarded(guard, sealBytesInto(std::move(plaintext), std::move(keys.attachmentKey), path));
    const int64_t cipherSize = co_await std::move(sealing);
    // The row is inserted only once the sealed file is complete. If the program stops in between,
    // a file without a row is left, which sweep deletes.
    auto inserting = insertStaged(blobId, conversationId, description, messageId, std::move(blobKey), cipherSize,
                                  std::move(serverId), std::move(surface));
    co_return co_await std::move(inserting);
}

QCoro::Task<QString> AttachmentUploadManager::stageFile(QString conversationId, chat::v1::Attachment description,
                                                        QString messageId, QString path,
                                                        std::optional<QString> serverId, QString surface) {
    const auto guard = lifetime_.guard();
    crypto::AttachmentKeys keys = crypto::generateAttachmentKeys();
    Bytes blobKey(keys.attachmentKey.data(), keys.attachmentKey.data() + keys.attachmentKey.size());
    const QString blobId = uuidV4(random_);
    auto pathing2 = guarded(guard, store_.stagingPath(blobId));
    const QString staged = co_await std::move(pathing2);
    // Refers into the by-value parameter, which stays in the coroutine frame across the awaits
    // below.
    const std::string& digest = description.digest();
    int64_t cipherSize = 0;
    try {
        // The size and digest from the description go along, so that sealing can tell whether the
        // file still matches them.
        auto sealing =
            guarded(guard, sealFileInto(path, static_cast<int64_t>(description.size()),
                                        Bytes(digest.begin(), digest.end()), std::move(keys.attachmentKey), staged));
        cipherSize = co_await std::move(sealing);
    } catch (const crypto::AttachmentPlaintextChanged&) {
        // The file is no longer the one described: its receivers could
        // never verify it.
        throw failure(AttachmentProblem::uploadFailed);
    } catch (const SourceUnreadable&) {
        // Gone or unreadable since it was described.
        throw failure(AttachmentProblem::uploadFailed);
    }
    auto inserting = insertStaged(blobId, conversationId, description, messageId, std::move(blobKey), cipherSize,
                                  std::move(serverId), std::move(surface));
    co_return co_await std::move(inserting);
}

// Records a sealed blob and returns its id, the handle that carry, cancel and complete take. The
// upload deadline starts at this moment.
QCoro::Task<QString> AttachmentUploadManager::insertStaged(QString blobId, QString conversationId,
                                                           const chat::v1::Attachment& description, QString messageId,
                                                           Bytes blobKey, int64_t cipherSize,
                                                           std::optional<QString> serverId, QString surface) {
    const int64_t now = clock_.nowMs();
    auto row = AttachmentUploadsCompanion::insert(blobId, messageId, conversationId, blobKey, serialise(description),
                                                  cipherSize, utcFromMs(now + kUploadDeadlineSeconds * 1000));
    row.stagedAt = utcFromMs(now);
    row.surface = surface;
    // The outer optional says that the column is written, the inner one is its value: without a
    // server the row gets an explicit NULL.
    row.serverId = std::optional<std::optional<QString>>(serverId);
    const auto job = [row](Conn& c) { storage::insertRow(c, storage::attachmentUploadsTable(), row.toColumns()); };
    co_await db_.run(job);
    co_return blobId;
}

QCoro::Task<chat::v1::Attachment> AttachmentUploadManager::run(QString blobId) {
    auto carrying = carry(blobId);
    StagedAttachment staged = co_await std::move(carrying);
    co_return staged.attachment;
}

// Enters carryLocked through chain_; carryLocked takes no lock of its own, so it should not be
// called from elsewhere.
QCoro::Task<StagedAttachment> AttachmentUploadManager::carry(QString blobId) {
    auto op = [this, blobId]() { return carryLocked(blobId); };
    auto queued = chain_.enqueue(std::move(op));
    co_return co_await std::move(queued);
}

// Cancelling deletes the staged file and the row under a running carry, which can then fail in
// many ways. Once the id is marked, such an error is reported as a cancellation instead.
QCoro::Task<StagedAttachment> AttachmentUploadManager::carryLocked(QString blobId) {
    const auto guard = lifetime_.guard();
    try {
        auto steps = guarded(guard, carrySteps(blobId));
        // Must come first: after OwnerGone the manager no longer exists, and the handler below
        // reads cancelled_.
        co_return co_await std::move(steps);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        if (cancelled_.contains(blobId)) throw AttachmentUploadCancelled();
        throw;
    }
}

// Called between steps, so a cancel takes effect at the next one and does not interrupt a transfer
// that is under way.
void AttachmentUploadManager::checkpoint(const QString& blobId) const {
    if (cancelled_.contains(blobId)) throw AttachmentUploadCancelled();
}

QCoro::Task<std::optional<AttachmentUpload>> AttachmentUploadManager::readRow(QString blobId) {
    const auto job = [blobId](Conn& c) {
        std::optional<AttachmentUpload> row;
        c.select(QStringLiteral("SELECT * FROM attachment_uploads WHERE blob_id = ?"), {blobId},
                 [&row](const storage::Statement& s) { row = AttachmentUpload::map(s); });
        return row;
    };
    co_return co_await db_.run(job);
}

// Writes only the fields set in the changes, so a step leaves the columns recorded by others
// alone.
QCoro::Task<void> AttachmentUploadManager::updateRow(QString blobId, AttachmentUploadsCompanion changes) {
    const auto job = [blobId, changes](Conn& c) {
        storage::updateRows(c, storage::attachmentUploadsTable(), changes.toColumns(), QStringLiteral("blob_id = ?"),
                            {blobId});
    };
    co_await db_.run(job);
}

QCoro::Task<void> AttachmentUploadManager::deleteRow(QString blobId) {
    const auto job = [blobId](Conn& c) {
        storage::deleteRows(c, storage::attachmentUploadsTable(), QStringLiteral("blob_id = ?"), {blobId});
    };
    co_await db_.run(job);
}

// Any surface other than kSurfaceCom is filed under kSurfaceDm.
MediaOwner AttachmentUploadManager::ownerOf(const AttachmentUpload& row) {
    return MediaOwner{row.surface == kSurfaceCom ? kSurfaceCom : kSurfaceDm, row.conversationId, row.messageId};
}

// Completes the stored description with what only the upload could supply. Thumbnail fields are
// already in it if putThumbnailIfMinted stored them. The expiry goes from milliseconds to whole
// seconds, rounded down: 1999 ms becomes 1.
StagedAttachment AttachmentUploadManager::resultOf(const AttachmentUpload& row, const QDateTime& expiry) const {
    StagedAttachment out;
    out.attachment = parseDescribed(row.described);
    out.attachment.set_storagekey(row.storageKey.value_or(QString()).toStdString());
    out.attachment.set_key(stringOfBytes(row.blobKey));
    out.attachment.set_expiresat(expiry.toMSecsSinceEpoch() / 1000);
    out.attachmentId = row.attachmentId.value_or(QString());
    out.parts = readPartsJson(row.partsJson);
    return out;
}

// Can be called again after a failure: the row tells how far an earlier carry came. The order
// matters, as each step relies on values the previous one wrote to the row.
QCoro::Task<StagedAttachment> AttachmentUploadManager::carrySteps(QString blobId) {
    const auto guard = lifetime_.guard();
    checkpoint(blobId);
    auto reading = guarded(guard, readRow(blobId));
    auto found = co_await std::move(reading);
    if (!found) throw failure(AttachmentProblem::uploadGone);
    AttachmentUpload row = *found;
    // The deadline itself already counts as expired. The blob and its row are removed before the
    // failure is reported.
    if (clock_.nowMs() >= row.deadlineAt.toMSecsSinceEpoch()) {
        co_await discard(row);
        throw failure(AttachmentProblem::uploadExpired);
    }
    // A recorded expiry means that the upload is finished, so a repeated carry returns the same
    // result without any transfer.
    if (row.committedExpiresAt) co_return resultOf(row, *row.committedExpiresAt);

    const std::optional<int64_t> staged = store_.stagedLength(blobId);
    // Without its sealed file the row can never be sent, so only the row and the remembered URLs
    // remain to be dropped.
    if (!staged) {
        co_await forget(blobId);
        throw failure(AttachmentProblem::uploadGone);
    }
    const int64_t blobLength = *staged;
    // Parsed once, before the thumbnail step rewrites the description. Only kind, filename and
    // size are read from it, and that step does not change them.
    const chat::v1::Attachment described = parseDescribed(row.described);

    // Has to precede the mint, which is told the thumbnail's sealed size.
    auto thumbing = guarded(guard, thumbnailBlobFor(row));
    std::optional<ThumbnailBlob> thumb = co_await std::move(thumbing);
    checkpoint(blobId);

    const int64_t thumbSize = thumb ? static_cast<int64_t>(thumb->bytes.size()) : 0;
    auto minting = guarded(guard, mintIfNeeded(row, blobLength, kindWord(described.kind()), thumbSize));
    // The row is replaced by the one read back, because the steps below need the new attachment
    // id, upload id and part size.
    row = co_await std::move(minting);
    checkpoint(blobId);

    auto thumbPut = guarded(guard, putThumbnailIfMinted(row, std::move(thumb)));
    row = co_await std::move(thumbPut);
    checkpoint(blobId);

    // No upload id means that the service gave one URL for the whole blob; otherwise it is sent in
    // parts.
    if (!row.uploadId) {
        auto putting = guarded(guard, putWhole(row, blobLength));
        co_await std::move(putting);
    } else {
        auto parts = guarded(guard, putParts(row, blobLength));
        row = co_await std::move(parts);
    }
    checkpoint(blobId);

    QDateTime expiry;
    // This surface is not committed here: the mint's expiry stands in, or the current time if the
    // row has none. The part list is returned with the result.
    if (row.surface == kSurfaceCom) {
        expiry = row.mintExpiresAt.value_or(utcFromMs(clock_.nowMs()));
    } else {
        auto committing =
            guarded(guard, api_.commit(row.attachmentId.value_or(QString()), readPartsJson(row.partsJson)));
        expiry = co_await std::move(committing);
    }
    AttachmentUploadsCompanion finished;
    // Recorded before the local copy is saved, so that a failure from here on does not cause a
    // second upload. It is set for both surfaces, and cancel relies on it to recognise a finished
    // upload.
    finished.committedExpiresAt = std::optional<std::optional<QDateTime>>(std::optional<QDateTime>(expiry));
    auto finishing = guarded(guard, updateRow(blobId, finished));
    co_await std::move(finishing);
    checkpoint(blobId);

    // The plaintext is opened from the staged blob into a scratch file and
    // moved into the store, never held whole.
    const QString filename = QString::fromStdString(described.filename());
    auto pathing3 = guarded(guard, store_.scratchPath(QStringLiteral("plain")));
    const QString plainPath = co_await std::move(pathing3);
    try {
        auto opening =
            guarded(guard, openFileInto(store_.stagedPath(blobId), SecureBytes(std::span<const uint8_t>(row.blobKey)),
                                        static_cast<int64_t>(described.size()), plainPath));
        co_await std::move(opening);
        auto saving = guarded(guard, store_.saveFile(plainPath, std::optional<QDateTime>(expiry), filename,
                                                     ownerOf(row), row.storageKey.value_or(QString())));
        co_await std::move(saving);
    } catch (...) {
        // OwnerGone included: the scratch copy of the plaintext goes however
        // the carry ends, also when the manager went away meanwhile (this
        // touches no member).
        removeQuietly(plainPath);
        throw;
    }
    auto rereading = guarded(guard, readRow(blobId));
    // Picks up what was written to the row meanwhile. If the row has been deleted by now, the copy
    // in hand still serves for the result.
    const auto fresh = co_await std::move(rereading);
    co_return resultOf(fresh.value_or(row), expiry);
}

// Holds the whole plaintext in memory, so it is used for pictures only; videos are opened into a
// file.
QCoro::Task<Bytes> AttachmentUploadManager::plaintextOf(AttachmentUpload row) {
    const chat::v1::Attachment described = parseDescribed(row.described);
    auto opening = openFileToBytes(store_.stagedPath(row.blobId), SecureBytes(std::span<const uint8_t>(row.blobKey)),
                                   static_cast<int64_t>(described.size()));
    co_return co_await std::move(opening);
}

// Returns the sealed thumbnail with its key, or nothing when the kind has none or no picture could
// be drawn. A missing thumbnail does not stop the upload.
QCoro::Task<std::optional<AttachmentUploadManager::ThumbnailBlob>> AttachmentUploadManager::thumbnailBlobFor(
    AttachmentUpload row) {
    const auto guard = lifetime_.guard();
    // A recorded multi-part mint is kept by mintIfNeeded, so no thumbnail size will be asked for
    // again.
    if (row.attachmentId && row.uploadId) co_return std::nullopt;
    const chat::v1::Attachment described = parseDescribed(row.described);
    if (described.kind() != chat::v1::ATTACHMENT_KIND_IMAGE && described.kind() != chat::v1::ATTACHMENT_KIND_VIDEO)
        co_return std::nullopt;
    Bytes picture;
    if (described.kind() == chat::v1::ATTACHMENT_KIND_VIDEO) {
        // The video is opened into a private scratch file for the poster
        // player, and deleted once the frame is taken.
        const QString filename = QString::fromStdString(described.filename());
        // Named by the video's extension alone: a long name would not fit.
        const QString suffix = QFileInfo(sanitizeFilename(filename)).suffix().left(16);
        auto pathing4 = guarded(
            guard, store_.scratchPath(suffix.isEmpty() ? QStringLiteral("video") : QStringLiteral("video.") + suffix));
        const QString video = co_await std::move(pathing4);
        std::optional<VideoPoster> poster;
        try {
            auto opening = guarded(
                guard, openFileInto(store_.stagedPath(row.blobId), SecureBytes(std::span<const uint8_t>(row.blobKey)),
                                    static_cast<int64_t>(described.size()), video));
            co_await std::move(opening);
            auto posterTask = guarded(guard, platform_.posterFrameOfFile(video, filename));
            poster = co_await std::move(posterTask);
        } catch (...) {
            // OwnerGone included: the opened video goes however the poster
            // ends, also when the manager went away meanwhile (this touches
            // no member).
            removeQuietly(video);
            throw;
        }
        removeQuietly(video);
        if (!poster) co_return std::nullopt;
        picture = std::move(poster->jpeg);
    } else {
        auto opening = guarded(guard, plaintextOf(row));
        picture = co_await std::move(opening);
    }
    auto thumbTask = guarded(guard, thumbnailWithEngine(std::move(picture)));
    auto jpeg = co_await std::move(thumbTask);
    if (!jpeg) co_return std::nullopt;
    // A fresh pair of which only the thumbnail key is used; the attachment itself stays under the
    // key in its row.
    crypto::AttachmentKeys keys = crypto::generateAttachmentKeys();
    Bytes thumbKey(keys.thumbnailKey.data(), keys.thumbnailKey.data() + keys.thumbnailKey.size());
    // Padded before it is encrypted, so the size given to the mint comes from the padded JPEG and
    // not from its exact length.
    Bytes padded = crypto::padAttachmentPlaintext(*jpeg);
    auto sealing = crypto::encryptAttachmentBlob(std::move(padded), std::move(keys.thumbnailKey));
    crypto::AttachmentBlob sealed = co_await std::move(sealing);
    ThumbnailBlob out{Bytes(sealed.begin(), sealed.end()), std::move(thumbKey)};
    co_return out;
}

// Three cases. With both ids the multi-part mint is resumed, since its finished parts are in the
// row. With an attachment id alone the single URL was never stored, so that mint is abandoned and
// replaced. With neither, a first mint is made.
QCoro::Task<AttachmentUpload> AttachmentUploadManager::mintIfNeeded(AttachmentUpload row, int64_t size, QString kind,
                                                                    int64_t thumbSize) {
    const auto guard = lifetime_.guard();
    if (row.attachmentId && row.uploadId) co_return row;
    if (row.attachmentId) {
        auto abandoning = guarded(guard, abandonQuietly(*row.attachmentId));
        co_await std::move(abandoning);
    }
    auto minting = guarded(guard, api_.mint(kind, row.serverId, size, row.surface, thumbSize));
    const MintedAttachment minted = co_await std::move(minting);
    if (cancelled_.contains(row.blobId)) {
        // Cancelled while the service minted: nothing records this mint, so
        // it is abandoned here rather than left for the service to expire.
        co_await abandonQuietly(minted.attachmentId);
        throw AttachmentUploadCancelled();
    }

    AttachmentUploadsCompanion changes;
    changes.attachmentId = std::optional<std::optional<QString>>(std::optional<QString>(minted.attachmentId));
    changes.storageKey = std::optional<std::optional<QString>>(std::optional<QString>(minted.original.storageKey));
    // May be empty, which then clears an upload id left from an earlier mint and selects the
    // whole-blob path.
    changes.uploadId = std::optional<std::optional<QString>>(minted.original.uploadId);
    changes.partSize = minted.original.partSize;
    // Etags belong to the mint they were uploaded under, so a new mint starts with an empty list.
    changes.partsJson = QStringLiteral("[]");
    changes.mintExpiresAt = std::optional<std::optional<QDateTime>>(std::optional<QDateTime>(minted.expiresAt));
    auto recording = guarded(guard, updateRow(row.blobId, changes));
    co_await std::move(recording);

    // The URLs are not written to the row. After a restart they are gone, and urlsFor asks for new
    // ones.
    mintedParts_[row.blobId] = minted.original.parts;
    if (minted.original.uploadUrl)
        singleUrl_[row.blobId] = *minted.original.uploadUrl;
    else
        singleUrl_.erase(row.blobId);
    if (minted.thumbnail && minted.thumbnail->uploadUrl && !minted.thumbnail->uploadUrl->isEmpty())
        thumbSlots_[row.blobId] = ThumbSlot{*minted.thumbnail->uploadUrl, minted.thumbnail->storageKey};
    else
        thumbSlots_.erase(row.blobId);

    auto reading = readRow(row.blobId);
    const auto fresh = co_await std::move(reading);
    // The row can vanish while this runs; when cancel removed it, carryLocked turns this failure
    // into a cancellation.
    if (!fresh) throw failure(AttachmentProblem::uploadGone);
    co_return *fresh;
}

QCoro::Task<AttachmentUpload> AttachmentUploadManager::putThumbnailIfMinted(AttachmentUpload row,
                                                                            std::optional<ThumbnailBlob> thumb) {
    const auto guard = lifetime_.guard();
    const auto slotIt = thumbSlots_.find(row.blobId);
    if (slotIt == thumbSlots_.end()) co_return row;
    const ThumbSlot slot = slotIt->second;
    // A slot is used once. It is dropped before the upload, and also when there is no thumbnail to
    // put in it.
    thumbSlots_.erase(slotIt);
    if (!thumb) co_return row;
    // The upload comes before the description is changed, so the row never names a thumbnail that
    // was not sent. An error here fails the whole carry.
    auto putting = guarded(guard, transport_.put(slot.url, thumb->bytes));
    co_await std::move(putting);
    chat::v1::Attachment described = parseDescribed(row.described);
    described.set_thumbstoragekey(slot.storageKey.toStdString());
    described.set_thumbkey(stringOfBytes(thumb->key));
    AttachmentUploadsCompanion changes;
    changes.described = serialise(described);
    auto recording = guarded(guard, updateRow(row.blobId, changes));
    co_await std::move(recording);
    auto reading = readRow(row.blobId);
    const auto fresh = co_await std::move(reading);
    if (!fresh) throw failure(AttachmentProblem::uploadGone);
    co_return *fresh;
}

// Takes the URL out of the map before using it. After a failed transfer the next carry finds an
// attachment id without an upload id, and mintIfNeeded mints again.
QCoro::Task<void> AttachmentUploadManager::putWhole(AttachmentUpload row, int64_t length) {
    const auto it = singleUrl_.find(row.blobId);
    const QString url = it == singleUrl_.end() ? QString() : it->second;
    if (it != singleUrl_.end()) singleUrl_.erase(it);
    if (url.isEmpty()) throw failure(AttachmentProblem::uploadFailed);
    auto putting = transport_.putFile(url, store_.stagedPath(row.blobId), 0, length);
    co_await std::move(putting);
}

// Returns URLs by part number. Those from the mint serve for the first call only, and may include
// parts that were not asked for; later calls, or force after an expired URL, ask the service for
// exactly the given numbers.
QCoro::Task<std::map<int64_t, QString>> AttachmentUploadManager::urlsFor(AttachmentUpload row,
                                                                         std::vector<int64_t> numbers, bool force) {
    std::map<int64_t, QString> out;
    // With no part missing, the service is not called at all.
    if (numbers.empty()) co_return out;
    const auto it = mintedParts_.find(row.blobId);
    std::vector<MintedPart> minted;
    if (it != mintedParts_.end()) {
        minted = std::move(it->second);
        mintedParts_.erase(it);
    }
    if (!force && !minted.empty()) {
        for (const auto& p : minted) out[p.partNumber] = p.url;
        co_return out;
    }
    auto reminting = api_.remintParts(row.attachmentId.value_or(QString()), numbers);
    const MintedBlob fresh = co_await std::move(reminting);
    for (const auto& p : fresh.parts) out[p.partNumber] = p.url;
    co_return out;
}

// Sends the parts the row does not yet list, in ascending order. For 10 bytes in parts of 4 with
// part 1 recorded, parts 2 and 3 are missing, and bytes 4 to 8 and 8 to 10 are sent, ends
// excluded.
QCoro::Task<AttachmentUpload> AttachmentUploadManager::putParts(AttachmentUpload row, int64_t length) {
    const auto guard = lifetime_.guard();
    // A part size of 0 would divide by zero in partCountOf.
    if (row.partSize < 1) throw failure(AttachmentProblem::uploadFailed);
    const QString staged = store_.stagedPath(row.blobId);
    const int64_t count = partCountOf(length, row.partSize);
    std::vector<UploadedPart> done = readPartsJson(row.partsJson);
    std::vector<int64_t> missing;
    for (int64_t n = 1; n <= count; ++n) {
        const bool have =
            std::any_of(done.begin(), done.end(), [n](const UploadedPart& p) { return p.partNumber == n; });
        if (!have) missing.push_back(n);
    }
    auto asking = guarded(guard, urlsFor(row, missing, false));
    std::map<int64_t, QString> urls = co_await std::move(asking);

    for (std::size_t i = 0; i < missing.size(); ++i) {
        const int64_t n = missing[i];
        checkpoint(row.blobId);
        const auto [from, to] = partRange(n, length, row.partSize);
        const auto url = urls.find(n);
        if (url == urls.end() || url->second.isEmpty()) throw failure(AttachmentProblem::uploadFailed);
        QString etag;
        // Carries the outcome out of the handler, since co_await is not allowed inside a catch
        // block.
        bool expired = false;
        try {
            auto putting = guarded(guard, transport_.putFile(url->second, staged, from, to - from));
            etag = co_await std::move(putting);
        } catch (const BlobUrlExpired&) {
            expired = true;
        }
        if (expired) {
            // Renews this part and all later ones together. If the missing parts are 2, 3 and 4
            // and the URL of part 3 has expired, 3 and 4 are asked for.
            const std::vector<int64_t> rest(missing.begin() + static_cast<std::ptrdiff_t>(i), missing.end());
            auto reasking = guarded(guard, urlsFor(row, rest, true));
            urls = co_await std::move(reasking);
            const auto again = urls.find(n);
            if (again == urls.end() || again->second.isEmpty()) throw failure(AttachmentProblem::uploadFailed);
            // Tried once more only: a second expiry leaves this method as an error, and the next
            // carry resumes from the recorded parts.
            auto retry = guarded(guard, transport_.putFile(again->second, staged, from, to - from));
            etag = co_await std::move(retry);
        }
        done.push_back(UploadedPart{n, etag});
        // A cancelled upload's row is gone: its writes change nothing.
        AttachmentUploadsCompanion changes;
        // Stored after each part, so that an interrupted upload repeats at most the part it was
        // sending.
        changes.partsJson = writePartsJson(done);
        auto recording = guarded(guard, updateRow(row.blobId, changes));
        co_await std::move(recording);
    }
    auto reading = guarded(guard, readRow(row.blobId));
    const auto fresh = co_await std::move(reading);
    // Comes before the test for a missing row, so that a cancelled upload is reported as cancelled
    // and not as gone.
    checkpoint(row.blobId);
    if (!fresh) throw failure(AttachmentProblem::uploadGone);
    co_return *fresh;
}

// Leaves cancelled_ alone, so a carry that is still running notices the cancellation after this
// cleanup.
void AttachmentUploadManager::forgetMemory(const QString& blobId) {
    mintedParts_.erase(blobId);
    singleUrl_.erase(blobId);
    thumbSlots_.erase(blobId);
}

// A failure at the service is swallowed, so that it does not stop the caller from cleaning up
// locally or minting anew.
QCoro::Task<void> AttachmentUploadManager::abandonQuietly(QString attachmentId) {
    try {
        auto abandoning = api_.abandon(attachmentId);
        co_await std::move(abandoning);
    } catch (...) {}
}

QCoro::Task<void> AttachmentUploadManager::forget(QString blobId) {
    forgetMemory(blobId);
    co_await deleteRow(blobId);
}

// Abandons only an attachment that is not yet finished; a finished one stays with the service, and
// cancel handles that case itself. The file goes before the row: if the program stops in between,
// the row is still there for a later carry or sweep to clear.
QCoro::Task<void> AttachmentUploadManager::discard(AttachmentUpload row) {
    const auto guard = lifetime_.guard();
    if (row.attachmentId && !row.committedExpiresAt) {
        auto abandoning = guarded(guard, abandonQuietly(*row.attachmentId));
        co_await std::move(abandoning);
    }
    auto discarding = guarded(guard, store_.discardStaged(row.blobId));
    co_await std::move(discarding);
    forgetMemory(row.blobId);
    co_await deleteRow(row.blobId);
}

// For an upload whose carry has succeeded: the staged blob and the row go, while the attachment at
// the service and the copy in the media store stay.
QCoro::Task<void> AttachmentUploadManager::complete(QString blobId) {
    const auto guard = lifetime_.guard();
    auto discarding = guarded(guard, store_.discardStaged(blobId));
    co_await std::move(discarding);
    forgetMemory(blobId);
    co_await deleteRow(blobId);
}

QCoro::Task<void> AttachmentUploadManager::cancel(QString blobId) {
    const auto guard = lifetime_.guard();
    // Marked before the first await, so that a running carry sees it at its next checkpoint, even
    // while the row is still being read.
    cancelled_.insert(blobId);
    auto reading = guarded(guard, readRow(blobId));
    const auto row = co_await std::move(reading);
    if (!row) co_return;
    // A finished upload also has to be abandoned at the service and its saved copy removed,
    // because discard skips the abandon once an expiry is recorded.
    if (row->attachmentId && row->committedExpiresAt) {
        auto abandoning = guarded(guard, abandonQuietly(*row->attachmentId));
        co_await std::move(abandoning);
        if (row->storageKey) {
            auto removing = guarded(guard, store_.remove(*row->storageKey, ownerOf(*row)));
            co_await std::move(removing);
        }
    }
    co_await discard(*row);
}

QCoro::Task<std::optional<AttachmentUpload>> AttachmentUploadManager::forMessage(QString messageId) {
    const auto job = [messageId](Conn& c) {
        std::optional<AttachmentUpload> row;
        c.select(QStringLiteral("SELECT * FROM attachment_uploads WHERE message_id = ? LIMIT 1"), {messageId},
                 [&row](const storage::Statement& s) { row = AttachmentUpload::map(s); });
        return row;
    };
    co_return co_await db_.run(job);
}

// Oldest first, and without a filter: rows already committed but not yet completed are listed too.
QCoro::Task<std::vector<AttachmentUpload>> AttachmentUploadManager::pending() {
    const auto job = [](Conn& c) {
        std::vector<AttachmentUpload> rows;
        c.select(QStringLiteral("SELECT * FROM attachment_uploads ORDER BY staged_at ASC"), {},
                 [&rows](const storage::Statement& s) { rows.push_back(AttachmentUpload::map(s)); });
        return rows;
    };
    co_return co_await db_.run(job);
}

// Works in two passes: first the rows staged before the cutoff, then the staged files that no kept
// row claims, such as one sealed just before the program stopped. The result counts removals from
// both.
QCoro::Task<int64_t> AttachmentUploadManager::sweep() {
    const auto guard = lifetime_.guard();
    const int64_t cutoffMs = clock_.nowMs() - kStagedKeepSeconds * 1000;
    auto listing = guarded(guard, pending());
    const auto rows = co_await std::move(listing);
    int64_t removed = 0;
    QSet<QString> kept;
    for (const auto& row : rows) {
        // A row staged exactly at the cutoff is kept.
        if (row.stagedAt.toMSecsSinceEpoch() < cutoffMs) {
            auto discarding = guarded(guard, discard(row));
            co_await std::move(discarding);
            ++removed;
        } else {
            kept.insert(row.blobId);
        }
    }
    auto listingFiles = guarded(guard, store_.stagedIds());
    const QStringList files = co_await std::move(listingFiles);
    for (const QString& name : files) {
        if (kept.contains(name)) continue;
        auto discarding = guarded(guard, store_.discardStaged(name));
        co_await std::move(discarding);
        ++removed;
    }
    co_return removed;
}

// The copy holds the same sealed bytes under new storage keys, so keys, digest and preview facts
// carry over and only storage keys and expiry change.
QCoro::Task<chat::v1::Attachment> AttachmentUploadManager::copyForForward(chat::v1::Attachment description) {
    auto copying = api_.copy(QString::fromStdString(description.storagekey()),
                             QString::fromStdString(description.thumbstoragekey()));
    const CopiedAttachment copied = co_await std::move(copying);
    chat::v1::Attachment out = description;
    out.set_storagekey(copied.storageKey.toStdString());
    out.set_expiresat(copied.expiresAt.toMSecsSinceEpoch() / 1000);
    if (copied.thumbStorageKey && !copied.thumbStorageKey->isEmpty())
        out.set_thumbstoragekey(copied.thumbStorageKey->toStdString());
    else
        out.clear_thumbstoragekey();
    co_return out;
}

}  // namespace kavru::media
