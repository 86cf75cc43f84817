#include "core/media/thumbnail_loader.h"

#include "core/media/attachment_download.h"

#include "base/async/event_loop.h"
#include "base/async/spawn.h"
#include "core/crypto/attachment_blob.h"
#include "core/network/api_exception.h"

namespace kavru::media {

QCoro::Task<std::optional<QString>> ThumbnailLoader::load(chat::v1::Attachment attachment, MediaOwner owner) {
    const QString key = QString::fromStdString(attachment.thumbstoragekey());
    if (key.isEmpty()) co_return std::nullopt;
    if (auto stored = store_.fileSync(key, owner)) co_return stored;
    auto& waiters = pending_[key];
    std::shared_ptr<Waiter> waiter;
    for (const auto& w : waiters)
        if (w->owner == owner) waiter = w;
    if (!waiter) {
        waiter = std::make_shared<Waiter>(Waiter{owner, attachment, {}});
        waiters.push_back(waiter);
    }
    if (!scheduled_) {
        scheduled_ = true;
        const auto guard = lifetime_.guard();
        postToThisThread([this, guard] {
            if (guard.alive()) flush();
        });
    }
    auto waiting = waiter->done.future();
    co_return co_await std::move(waiting);
}

void ThumbnailLoader::flush() {
    scheduled_ = false;
    if (pending_.empty()) return;
    Batch batch;
    batch.swap(pending_);
    spawn(fetchBatch(std::move(batch)), "fetch thumbnails");
}

QCoro::Task<void> ThumbnailLoader::fetchBatch(Batch batch) {
    const auto guard = lifetime_.guard();
    const auto endAll = [&batch] {
        for (auto& [key, waiters] : batch)
            for (auto& w : waiters) w->done.complete(std::nullopt);
    };
    QStringList keys;
    for (const auto& [key, waiters] : batch) keys << key;
    std::vector<GrantedBlob> grants;
    bool failed = false;
    bool retrySingly = false;
    try {
        auto granting = api_.grant(keys);
        grants = co_await std::move(granting);
    } catch (...) {
        failed = true;
        const auto refusal = apiExceptionOf(std::current_exception());
        retrySingly = batch.size() > 1 && refusal && refusal->hasCode("ATTACHMENT_UNAVAILABLE");
    }
    if (failed) {
        if (retrySingly && guard.alive()) {
            std::vector<QCoro::Task<void>> singles;
            for (auto& [key, waiters] : batch) {
                Batch one;
                one.emplace(key, waiters);
                singles.push_back(fetchBatch(std::move(one)));
            }
            for (auto& single : singles) co_await std::move(single);
        }
        endAll();
        co_return;
    }
    if (!guard.alive()) {
        endAll();
        co_return;
    }
    std::vector<QCoro::Task<void>> fetches;
    for (auto& [key, waiters] : batch) {
        std::optional<QString> url;
        for (const auto& g : grants)
            if (g.storageKey == key) url = g.url;
        fetches.push_back(fetchKey(key, url, waiters));
    }
    for (auto& fetch : fetches) co_await std::move(fetch);
    endAll();
}

QCoro::Task<void> ThumbnailLoader::fetchKey(QString key, std::optional<QString> url,
                                            std::vector<std::shared_ptr<Waiter>> waiters) {
    const auto guard = lifetime_.guard();
    if (!url) co_return;
    Bytes blob;
    try {
        auto fetching = transport_.get(*url, BlobProgress(), sealedBlobLength(kThumbnailMaxBytes));
        blob = co_await guarded(guard, std::move(fetching));
    } catch (const kavru::OwnerGone&) {
        throw;
    } catch (...) {
        co_return;
    }
    for (const auto& w : waiters) {
        try {
            const std::string& keyText = w->attachment.thumbkey();
            if (keyText.size() != 32) throw crypto::AttachmentBlobWrongKeySize();
            SecureBytes thumbKey(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(keyText.data()), keyText.size()));
            auto opening = crypto::decryptAttachmentBlob(blob, std::move(thumbKey));
            Bytes plain = co_await guarded(guard, std::move(opening));
            while (!plain.empty() && plain.back() == 0) plain.pop_back();
            auto saving = store_.save(std::move(plain), windowCloses(w->attachment),
                                      QString::fromStdString(w->attachment.filename()), w->owner, key);
            const QString path = co_await std::move(saving);
            w->done.complete(path);
        } catch (const kavru::OwnerGone&) {
            throw;
        } catch (...) {
            w->done.complete(std::nullopt);
        }
    }
}

}  // namespace kavru::media
