#include "core/media/attachment_download.h"

#include "core/media/attachment_sender.h"
#include "core/media/file_kinds.h"
#include "core/media/private_files.h"
#include "core/media/streamed_blobs.h"
#include "core/media/transfer_failure.h"

#include "base/async/guarded.h"
#include "core/crypto/attachment_blob.h"
#include "core/network/api_exception.h"

#include <QFile>

#include <sodium.h>

namespace kavru::media {

namespace {

bool isBlobFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const crypto::AttachmentBlobException&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

int64_t sealedBlobLength(int64_t size) {
    const auto padded =
        static_cast<int64_t>(crypto::paddedAttachmentLength(static_cast<std::size_t>(std::max<int64_t>(size, 0))));
    const auto segment = static_cast<int64_t>(crypto::kAttachmentSegmentPlain);
    const int64_t segments = std::max<int64_t>(1, (padded + segment - 1) / segment);
    return 1 + padded + 16 * segments;
}

bool isPastWindow(const chat::v1::Attachment& attachment, int64_t nowMs) {
    return attachment.expiresat() > 0 && nowMs >= attachment.expiresat() * 1000;
}

std::optional<QDateTime> windowCloses(const chat::v1::Attachment& attachment) {
    if (attachment.expiresat() < 1) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(attachment.expiresat(), Qt::UTC);
}

bool constantTimeEquals(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void RunningTransfer::Listeners::add(BlobProgress onProgress) {
    if (!onProgress) return;
    if (last) onProgress(last->first, last->second);
    callbacks.push_back(std::move(onProgress));
}

void RunningTransfer::Listeners::tell(int64_t received, int64_t total) {
    last = {received, total};
    // A callback may ask for more transfers; the list is copied first.
    const auto now = callbacks;
    for (const auto& callback : now) callback(received, total);
}

QCoro::Task<void> DownloadPauseGuard::ensureRoomFor(int64_t size) {
    const auto free = co_await platform_.freeDiskBytes();
    if (free && *free - size < kDownloadReserveBytes) throw DownloadPausedException();
}

namespace {

QString transferKey(const QString& storageKey, const MediaOwner& owner) {
    return storageKey + u'|' + owner.surface + u'|' + owner.conversationId + u'|' + owner.messageId;
}

// Whether a sender's declared size can be that of a file of this name: no
// more than the limit its kind was sent under. A larger one (a size past
// 2^63 included) could never be sent, so nothing is asked for it.
bool declaredSizeFits(uint64_t size, const QString& fileName) {
    return size <= static_cast<uint64_t>(sizeLimitFor(kindForFilename(fileName)));
}

// Joins the transfer running for `key`, or starts one with `start`, which
// is handed the progress callback that tells every caller.
QCoro::Task<QString> joinOrStart(RunningTransfers& inflight, QString key,
                                 std::function<QCoro::Task<QString>(BlobProgress)> start, BlobProgress onProgress,
                                 LifetimeGuard guard) {
    auto it = inflight.find(key);
    if (it == inflight.end()) {
        RunningTransfer transfer;
        transfer.listeners->add(std::move(onProgress));
        const std::weak_ptr<RunningTransfer::Listeners> listeners = transfer.listeners;
        BlobProgress tellAll = [listeners](int64_t received, int64_t total) {
            if (const auto alive = listeners.lock()) alive->tell(received, total);
        };
        transfer.task = std::make_shared<SharedTask<QString>>(start(std::move(tellAll)));
        it = inflight.emplace(key, std::move(transfer)).first;
    } else {
        it->second.listeners->add(std::move(onProgress));
    }
    const auto shared = it->second.task;
    std::optional<QString> out;
    std::exception_ptr error;
    try {
        auto waiting = shared->wait();
        out = co_await std::move(waiting);
    } catch (...) {
        error = std::current_exception();
    }
    // Not guarded: every caller is answered with the transfer's own outcome,
    // also when the downloader went away meanwhile (a transfer it ended
    // fails with OwnerGone; one past its last wait hands its file on). Only
    // the entry belongs to the downloader.
    if (guard.alive()) {
        const auto now = inflight.find(key);
        if (now != inflight.end() && now->second.task == shared) inflight.erase(now);
    }
    if (error) std::rethrow_exception(error);
    co_return std::move(*out);
}

Bytes readStored(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) throw std::runtime_error("cannot read " + path.toStdString());
    return Bytes(data.begin(), data.end());
}

// Scratch files of one transfer, deleted however it ends.
struct Scratch {
    std::vector<QString> paths;
    ~Scratch() {
        for (const auto& p : paths) removeQuietly(p);
    }
};

std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Downloads the blob into `opening` and waits for its plaintext file;
// answers the opening's digest. A blob that does not open fails with
// `unopenable`, also when it stopped the transfer early; an opening that
// stopped it for another reason (the disk) passes that failure on.
QCoro::Task<Bytes> receiveInto(BlobTransport& transport, QString url, BlobOpening& opening, BlobProgress onProgress,
                               int64_t maxBytes, AttachmentProblem unopenable) {
    try {
        auto fetching = transport.getInto(url, opening, std::move(onProgress), maxBytes);
        co_await std::move(fetching);
    } catch (...) {
        const auto early = opening.failure();
        if (!early) throw;
        if (isBlobFailure(early)) throw AttachmentTransferFailure::of(unopenable);
        std::rethrow_exception(early);
    }
    try {
        auto finishing = opening.finish();
        co_return co_await std::move(finishing);
    } catch (...) {
        if (isBlobFailure(std::current_exception())) throw AttachmentTransferFailure::of(unopenable);
        throw;
    }
}

}  // namespace

QCoro::Task<Bytes> AttachmentDownloader::download(chat::v1::Attachment attachment, MediaOwner owner,
                                                  BlobProgress onProgress) {
    auto storing = downloadToStore(std::move(attachment), std::move(owner), std::move(onProgress));
    const QString path = co_await std::move(storing);
    co_return readStored(path);
}

QCoro::Task<QString> AttachmentDownloader::downloadToStore(chat::v1::Attachment attachment, MediaOwner owner,
                                                           BlobProgress onProgress) {
    const QString key = transferKey(QString::fromStdString(attachment.storagekey()), owner);
    auto start = [this, attachment, owner](BlobProgress tellAll) {
        return fetch(attachment, owner, std::move(tellAll));
    };
    auto joined = joinOrStart(inflight_, key, std::move(start), std::move(onProgress), lifetime_.guard());
    co_return co_await std::move(joined);
}

QCoro::Task<QString> AttachmentDownloader::fetch(chat::v1::Attachment attachment, MediaOwner owner,
                                                 BlobProgress onProgress) {
    const auto guard = lifetime_.guard();
    const QString storageKey = QString::fromStdString(attachment.storagekey());
    auto looking = guarded(guard, store_.file(storageKey, owner));
    const auto stored = co_await std::move(looking);
    if (stored) co_return *stored;
    if (isPastWindow(attachment, clock_.nowMs())) throw AttachmentTransferFailure::of(AttachmentProblem::unavailable);
    if (!declaredSizeFits(attachment.size(), QString::fromStdString(attachment.filename())))
        throw AttachmentTransferFailure::of(AttachmentProblem::unopenable);
    const auto size = static_cast<int64_t>(attachment.size());
    auto checking = guarded(guard, guard_.ensureRoomFor(size));
    co_await std::move(checking);

    std::vector<GrantedBlob> grants;
    try {
        const QStringList keys{storageKey};
        auto granting = guarded(guard, api_.grant(keys));
        grants = co_await std::move(granting);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        const auto refusal = apiExceptionOf(std::current_exception());
        if (refusal && refusal->hasCode("ATTACHMENT_UNAVAILABLE"))
            throw AttachmentTransferFailure::of(AttachmentProblem::unavailable);
        throw;
    }
    if (grants.empty()) throw AttachmentTransferFailure::of(AttachmentProblem::unavailable);

    // The blob is opened, cut, hashed and written into a scratch file while
    // it arrives; that file is checked and moved into place.
    Scratch scratch;
    auto pathing = guarded(guard, store_.scratchPath(QStringLiteral("plain")));
    const QString plainPath = co_await std::move(pathing);
    scratch.paths.push_back(plainPath);
    Bytes digest;
    {
        BlobOpening opening(SecureBytes(bytesOf(attachment.key())), size, plainPath, true);
        auto receiving = guarded(guard, receiveInto(transport_, grants.front().url, opening, std::move(onProgress),
                                                    sealedBlobLength(size), AttachmentProblem::unopenable));
        digest = co_await std::move(receiving);
    }
    if (!constantTimeEquals(digest, bytesOf(attachment.digest())))
        throw AttachmentTransferFailure::of(AttachmentProblem::unopenable);

    auto saving = store_.saveFile(plainPath, windowCloses(attachment), QString::fromStdString(attachment.filename()),
                                  owner, storageKey);
    co_return co_await std::move(saving);
}

QCoro::Task<Bytes> ChannelAttachmentDownloader::download(QString channelId, QString fileName, QString messageId,
                                                         int64_t size, QString storageKey,
                                                         std::optional<QDateTime> expiresAt, BlobProgress onProgress) {
    auto storing = downloadToStore(std::move(channelId), std::move(fileName), std::move(messageId), size,
                                   std::move(storageKey), std::move(expiresAt), std::move(onProgress));
    const QString path = co_await std::move(storing);
    co_return readStored(path);
}

QCoro::Task<QString> ChannelAttachmentDownloader::downloadToStore(QString channelId, QString fileName,
                                                                  QString messageId, int64_t size, QString storageKey,
                                                                  std::optional<QDateTime> expiresAt,
                                                                  BlobProgress onProgress) {
    const QString key = transferKey(storageKey, MediaOwner{kSurfaceCom, channelId, messageId});
    auto start = [=, this](BlobProgress tellAll) {
        return fetch(channelId, fileName, messageId, size, storageKey, expiresAt, std::move(tellAll));
    };
    auto joined = joinOrStart(inflight_, key, std::move(start), std::move(onProgress), lifetime_.guard());
    co_return co_await std::move(joined);
}

QCoro::Task<QString> ChannelAttachmentDownloader::fetch(QString channelId, QString fileName, QString messageId,
                                                        int64_t size, QString storageKey,
                                                        std::optional<QDateTime> expiresAt, BlobProgress onProgress) {
    const auto guard = lifetime_.guard();
    const MediaOwner owner{kSurfaceCom, channelId, messageId};
    auto looking = guarded(guard, store_.file(storageKey, owner));
    const auto stored = co_await std::move(looking);
    if (stored) co_return *stored;
    if (size < 0 || !declaredSizeFits(static_cast<uint64_t>(size), fileName))
        throw AttachmentTransferFailure::of(AttachmentProblem::photoUnopenable);
    auto checking = guarded(guard, guard_.ensureRoomFor(size));
    co_await std::move(checking);

    std::vector<ChannelGrantedBlob> grants;
    try {
        const QStringList keys{storageKey};
        auto granting = guarded(guard, api_.grant(channelId, keys));
        grants = co_await std::move(granting);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        const auto refusal = apiExceptionOf(std::current_exception());
        if (refusal && refusal->hasCode("ATTACHMENT_UNAVAILABLE"))
            throw AttachmentTransferFailure::of(AttachmentProblem::unavailable);
        if (refusal && refusal->hasCode("ATTACHMENT_UNREADABLE"))
            throw AttachmentTransferFailure::of(AttachmentProblem::photoUnopenable);
        throw;
    }
    // An answer without the blob: the service no longer has it.
    if (grants.empty()) throw AttachmentTransferFailure::of(AttachmentProblem::unavailable);
    const ChannelGrantedBlob grant = grants.front();

    Scratch scratch;
    auto pathing = guarded(guard, store_.scratchPath(QStringLiteral("plain")));
    const QString plainPath = co_await std::move(pathing);
    scratch.paths.push_back(plainPath);
    {
        BlobOpening opening(SecureBytes(std::span<const uint8_t>(grant.key)), size, plainPath, false);
        auto receiving = guarded(guard, receiveInto(transport_, grant.url, opening, std::move(onProgress),
                                                    sealedBlobLength(size), AttachmentProblem::photoUnopenable));
        co_await std::move(receiving);
    }
    auto saving = store_.saveFile(plainPath, expiresAt, fileName, owner, storageKey);
    co_return co_await std::move(saving);
}

}  // namespace kavru::media
