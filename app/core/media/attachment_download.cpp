#include "core/media/attachment_download.h"

#include "core/media/attachment_sender.h"
#include "core/media/owner_gone.h"
#include "core/media/transfer_failure.h"

#include "core/crypto/attachment_blob.h"
#include "core/network/api_exception.h"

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

QCoro::Task<void> DownloadPauseGuard::ensureRoomFor(int64_t size) {
    const auto free = co_await platform_.freeDiskBytes();
    if (free && *free - size < kDownloadReserveBytes) throw DownloadPausedException();
}

namespace {

QString transferKey(const QString& storageKey, const MediaOwner& owner) {
    return storageKey + u'|' + owner.surface + u'|' + owner.conversationId + u'|' + owner.messageId;
}

// Joins the transfer running for `key`, or starts one with `start`.
QCoro::Task<Bytes> joinOrStart(std::map<QString, std::shared_ptr<SharedTask<Bytes>>>& inflight, QString key,
                               std::function<QCoro::Task<Bytes>()> start, LifetimeGuard guard) {
    auto it = inflight.find(key);
    if (it == inflight.end()) it = inflight.emplace(key, std::make_shared<SharedTask<Bytes>>(start())).first;
    const auto shared = it->second;
    std::optional<Bytes> out;
    std::exception_ptr error;
    try {
        auto waiting = shared->wait();
        out = co_await std::move(waiting);
    } catch (...) {
        error = std::current_exception();
    }
    if (guard.alive()) {
        const auto now = inflight.find(key);
        if (now != inflight.end() && now->second == shared) inflight.erase(now);
    }
    if (error) std::rethrow_exception(error);
    co_return std::move(*out);
}

}  // namespace

QCoro::Task<Bytes> AttachmentDownloader::download(chat::v1::Attachment attachment, MediaOwner owner,
                                                  BlobProgress onProgress) {
    const QString key = transferKey(QString::fromStdString(attachment.storagekey()), owner);
    auto start = [this, attachment, owner, onProgress]() { return fetch(attachment, owner, onProgress); };
    auto joined = joinOrStart(inflight_, key, std::move(start), lifetime_.guard());
    co_return co_await std::move(joined);
}

QCoro::Task<Bytes> AttachmentDownloader::fetch(chat::v1::Attachment attachment, MediaOwner owner,
                                               BlobProgress onProgress) {
    const auto guard = lifetime_.guard();
    const QString storageKey = QString::fromStdString(attachment.storagekey());
    auto stored = co_await store_.bytes(storageKey, owner);
    ensureAlive(guard);
    if (stored) co_return std::move(*stored);
    if (isPastWindow(attachment, clock_.nowMs())) throw AttachmentTransferFailure::of(AttachmentProblem::unavailable);
    const auto size = static_cast<int64_t>(attachment.size());
    co_await guard_.ensureRoomFor(size);
    ensureAlive(guard);

    std::vector<GrantedBlob> grants;
    try {
        const QStringList keys{storageKey};
        auto granting = api_.grant(keys);
        grants = co_await std::move(granting);
    } catch (...) {
        const auto refusal = apiExceptionOf(std::current_exception());
        if (refusal && refusal->hasCode("ATTACHMENT_UNAVAILABLE"))
            throw AttachmentTransferFailure::of(AttachmentProblem::unavailable);
        throw;
    }
    ensureAlive(guard);
    if (grants.empty()) throw AttachmentTransferFailure::of(AttachmentProblem::unavailable);

    auto fetching = transport_.get(grants.front().url, std::move(onProgress), sealedBlobLength(size));
    Bytes blob = co_await std::move(fetching);
    ensureAlive(guard);

    const std::string& keyText = attachment.key();
    SecureBytes key(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(keyText.data()), keyText.size()));
    Bytes plain;
    try {
        auto opening = crypto::decryptAttachmentBlob(std::move(blob), std::move(key));
        plain = co_await std::move(opening);
    } catch (...) {
        if (isBlobFailure(std::current_exception())) throw AttachmentTransferFailure::of(AttachmentProblem::unopenable);
        throw;
    }
    ensureAlive(guard);
    if (size < 0 || static_cast<int64_t>(plain.size()) < size)
        throw AttachmentTransferFailure::of(AttachmentProblem::unopenable);
    plain.resize(static_cast<std::size_t>(size));
    const std::string& digest = attachment.digest();
    const Bytes actual = sha256Of(plain);
    if (!constantTimeEquals(actual,
                            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(digest.data()), digest.size())))
        throw AttachmentTransferFailure::of(AttachmentProblem::unopenable);

    auto saving =
        store_.save(plain, windowCloses(attachment), QString::fromStdString(attachment.filename()), owner, storageKey);
    co_await std::move(saving);
    co_return plain;
}

QCoro::Task<Bytes> ChannelAttachmentDownloader::download(QString channelId, QString fileName, QString messageId,
                                                         int64_t size, QString storageKey,
                                                         std::optional<QDateTime> expiresAt, BlobProgress onProgress) {
    const QString key = transferKey(storageKey, MediaOwner{kSurfaceCom, channelId, messageId});
    auto start = [=, this]() { return fetch(channelId, fileName, messageId, size, storageKey, expiresAt, onProgress); };
    auto joined = joinOrStart(inflight_, key, std::move(start), lifetime_.guard());
    co_return co_await std::move(joined);
}

QCoro::Task<Bytes> ChannelAttachmentDownloader::fetch(QString channelId, QString fileName, QString messageId,
                                                      int64_t size, QString storageKey,
                                                      std::optional<QDateTime> expiresAt, BlobProgress onProgress) {
    const auto guard = lifetime_.guard();
    const MediaOwner owner{kSurfaceCom, channelId, messageId};
    auto stored = co_await store_.bytes(storageKey, owner);
    ensureAlive(guard);
    if (stored) co_return std::move(*stored);
    co_await guard_.ensureRoomFor(size);
    ensureAlive(guard);

    std::vector<ChannelGrantedBlob> grants;
    try {
        const QStringList keys{storageKey};
        auto granting = api_.grant(channelId, keys);
        grants = co_await std::move(granting);
    } catch (...) {
        const auto refusal = apiExceptionOf(std::current_exception());
        if (refusal && refusal->hasCode("ATTACHMENT_UNAVAILABLE"))
            throw AttachmentTransferFailure::of(AttachmentProblem::unavailable);
        if (refusal && refusal->hasCode("ATTACHMENT_UNREADABLE"))
            throw AttachmentTransferFailure::of(AttachmentProblem::photoUnopenable);
        throw;
    }
    ensureAlive(guard);
    if (grants.empty()) throw std::out_of_range("the channel grant named no blob");
    const ChannelGrantedBlob grant = grants.front();

    auto fetching = transport_.get(grant.url, std::move(onProgress), sealedBlobLength(size));
    Bytes blob = co_await std::move(fetching);
    ensureAlive(guard);
    Bytes plain;
    try {
        auto opening = crypto::decryptAttachmentBlob(std::move(blob), SecureBytes(std::span<const uint8_t>(grant.key)));
        plain = co_await std::move(opening);
    } catch (...) {
        if (isBlobFailure(std::current_exception()))
            throw AttachmentTransferFailure::of(AttachmentProblem::photoUnopenable);
        throw;
    }
    ensureAlive(guard);
    if (size < 0 || static_cast<int64_t>(plain.size()) < size)
        throw AttachmentTransferFailure::of(AttachmentProblem::photoUnopenable);
    plain.resize(static_cast<std::size_t>(size));
    auto saving = store_.save(plain, expiresAt, fileName, owner, storageKey);
    co_await std::move(saving);
    co_return plain;
}

}  // namespace kavru::media
