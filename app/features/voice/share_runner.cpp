/*
 * Turns share requests into the next share state. A request takes the state by value, asks the
 * lease's verbs and returns the changed copy; a verb that throws is caught here and becomes a
 * refusal, an empty list or a plain stop. The running share is changed only after the verbs have
 * succeeded, so a refused move or quality leaves it as it was. Pictures come by a separate spawned
 * coroutine, which reports to a listener until its subscription is cancelled.
 */
#include "features/voice/share_runner.h"

#include "base/async/spawn.h"
#include "base/stream/subscription.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace kavru::voice {

namespace {

// The listener of one picture stream; cancelled when its subscription goes.
class SharePictureFeed final : public detail::SubscriptionTarget {
public:
    void cancel() noexcept override { cancelled_ = true; }
    bool active() const noexcept override { return !cancelled_; }

private:
    // Atomic, so that cancelling and asking may happen on different threads; once true it stays
    // true.
    std::atomic<bool> cancelled_{false};
};

// Gives a pointer into `sources`, null when the id is not there. It holds only as long as the
// vector is neither changed nor moved, so callers copy the source before going on.
const CaptureSource* findShareSource(const std::vector<CaptureSource>& sources, const QString& id) {
    const auto it = std::find_if(sources.begin(), sources.end(), [&](const CaptureSource& s) { return s.id == id; });
    return it == sources.end() ? nullptr : &*it;
}

LocalShareState settledShare(LocalShareState share) {
    share.isPending = false;
    share.refusal.reset();
    return share;
}

// `running` is left alone: a refused switch still reports the share that goes on.
LocalShareState refusedShare(LocalShareState share, ShareRefusal refusal) {
    share.isPending = false;
    share.refusal = refusal;
    return share;
}

// Passes over the sources still without a picture, each after the wait,
// until every one has a picture, the listener went, or the passes are spent.
QCoro::Task<> followSharePictures(std::shared_ptr<ShareVerbs> verbs, Clock& clock, std::vector<QString> ids,
                                  std::shared_ptr<SharePictureFeed> feed,
                                  std::function<void(const SharePictures&)> listener) {
    // Pass 0 runs at once and passes 1 to 12 each follow a 250 ms wait, so there are at most 13
    // passes and 3 seconds of waiting. With three ids of which one has a picture in pass 0, the
    // listener gets that one and pass 1 asks for the other two.
    for (int pass = 0; pass <= LeaseShareRunner::kPictureRetries && !ids.empty(); ++pass) {
        if (pass > 0) co_await clock.sleep(LeaseShareRunner::kPictureRetryMs);
        if (!feed->active()) co_return;
        SharePictures found;
        std::vector<QString> missing;
        for (const QString& id : ids) {
            std::optional<QByteArray> picture;
            try {
                picture = co_await verbs->screenPicture(id);
            } catch (const std::exception&) {
                // A failed picture counts as a missing one and is asked for again in the next
                // pass.
                picture.reset();
            }
            // Asked again after each wait, so a picture that arrives after the cancelling never
            // reaches the listener.
            if (!feed->active()) co_return;
            if (picture)
                found[id] = *picture;
            else
                missing.push_back(id);
        }
        ids = std::move(missing);
        if (!found.empty()) listener(found);
    }
}

}  // namespace

QCoro::Task<bool> NoRoomShares::startShare(ShareQuality, bool, CaptureSource) {
    throw std::runtime_error("no room to share into");
    // The `co_return` below is never reached, but it makes this function a coroutine: the
    // exception is kept in the task and comes out where the task is awaited.
    co_return false;
}

QCoro::Task<void> NoRoomShares::switchShareMonitor(CaptureSource, ShareQuality) {
    throw std::runtime_error("no room to share into");
    co_return;
}

std::vector<CaptureSource> keepingPictures(const std::vector<CaptureSource>& earlier,
                                           std::vector<CaptureSource> fresh) {
    for (CaptureSource& source : fresh) {
        // A picture that came with the fresh source wins over the earlier one. If "1" had a
        // picture before and "1" and "2" now come without, "1" gets the old picture back and "2"
        // stays without; sources no longer listed are dropped with theirs.
        if (source.thumbnail) continue;
        if (const CaptureSource* before = findShareSource(earlier, source.id); before && before->thumbnail)
            source.thumbnail = before->thumbnail;
    }
    return fresh;
}

// Null verbs are replaced by `NoRoomShares`, so `verbs_` can be used without a null test
// everywhere else.
LeaseShareRunner::LeaseShareRunner(std::shared_ptr<ShareVerbs> verbs, Clock& clock)
    : verbs_(verbs ? std::move(verbs) : std::make_shared<NoRoomShares>()), clock_(clock) {}

QCoro::Task<LocalShareState> LeaseShareRunner::askForBox(LocalShareState share) {
    // A running share or a missing lease asks for no permission; only an old refusal is cleared.
    if (share.running || !verbs_->holdsLease()) {
        share.refusal.reset();
        co_return share;
    }
    bool allowed = false;
    try {
        allowed = co_await verbs_->requestScreenRecording();
    } catch (const std::exception&) {
        allowed = false;
    }
    if (allowed)
        share.refusal.reset();
    else
        share.refusal = ShareRefusal::screenRecordingMissing;
    co_return share;
}

// Takes the list as it comes, without carrying over earlier pictures as `freshSources` does. A
// failed listing looks like an empty one and sets no refusal.
QCoro::Task<LocalShareState> LeaseShareRunner::enumerateMonitors(LocalShareState share) {
    std::vector<CaptureSource> sources;
    try {
        sources = co_await verbs_->listSources();
    } catch (const std::exception&) {
        sources.clear();
    }
    share.monitors = std::move(sources);
    share.refusal.reset();
    co_return share;
}

Subscription LeaseShareRunner::followPictures(const LocalShareState& share,
                                              std::function<void(const SharePictures&)> listener) {
    auto feed = std::make_shared<SharePictureFeed>();
    // The caller still gets a subscription, over a feed nobody reports to.
    if (!verbs_->holdsLease()) return Subscription(feed);
    std::vector<QString> ids;
    for (const CaptureSource& source : share.monitors)
        if (!source.thumbnail) ids.push_back(source.id);
    // The verbs, the ids and the feed are handed over by value because the coroutine outlives this
    // call; the clock is only referenced and must live as long.
    spawn(followSharePictures(verbs_, clock_, std::move(ids), feed, std::move(listener)), "share pictures");
    return Subscription(feed);
}

// The share comes by reference, which holds because callers await this at once with a share living
// in their own coroutine.
QCoro::Task<std::vector<CaptureSource>> LeaseShareRunner::freshSources(const LocalShareState& share) {
    std::vector<CaptureSource> sources;
    try {
        sources = co_await verbs_->listSources();
    } catch (const std::exception&) {
        sources.clear();
    }
    co_return keepingPictures(share.monitors, std::move(sources));
}

QCoro::Task<LocalShareState> LeaseShareRunner::start(LocalShareState share, QString sourceId, ShareQuality quality,
                                                     bool) {
    if (share.running) co_return share;
    // This copy keeps the verbs alive over the waits below even if the runner is destroyed
    // meanwhile.
    const auto verbs = verbs_;
    share.monitors = co_await freshSources(share);
    const CaptureSource* found = findShareSource(share.monitors, sourceId);
    // The screen may have gone since it was offered, so the id must be in the list just read.
    // Without a lease that list is empty and each start ends here.
    if (!found) co_return refusedShare(std::move(share), ShareRefusal::startFailed);
    // Copied, because `found` points into `share`, which is moved from below.
    const CaptureSource source = *found;
    bool sound = false;
    try {
        // The share's own sound is never sent here.
        sound = co_await verbs->startShare(quality, false, source);
    } catch (const std::exception&) {
        co_return refusedShare(std::move(share), ShareRefusal::startFailed);
    }
    share = settledShare(std::move(share));
    share.running = RunningShare{source, quality, sound};
    co_return share;
}

QCoro::Task<LocalShareState> LeaseShareRunner::switchMonitor(LocalShareState share, QString sourceId) {
    if (!share.running || !verbs_->holdsLease()) co_return share;
    const auto verbs = verbs_;
    share.monitors = co_await freshSources(share);
    const CaptureSource* found = findShareSource(share.monitors, sourceId);
    if (!found) co_return refusedShare(std::move(share), ShareRefusal::switchFailed);
    const CaptureSource source = *found;
    try {
        co_await verbs->switchShareMonitor(source, share.running->quality);
    } catch (const std::exception&) {
        co_return refusedShare(std::move(share), ShareRefusal::switchFailed);
    }
    share = settledShare(std::move(share));
    share.running->source = source;
    co_return share;
}

QCoro::Task<LocalShareState> LeaseShareRunner::changeQuality(LocalShareState share, ShareQuality quality) {
    // The quality already in use needs no call to the room; only the pending mark is taken off.
    if (!share.running || !verbs_->holdsLease() || share.running->quality == quality) {
        share.isPending = false;
        co_return share;
    }
    const auto verbs = verbs_;
    try {
        // A new quality is a move to the same source with other settings.
        co_await verbs->switchShareMonitor(share.running->source, quality);
    } catch (const std::exception&) {
        co_return refusedShare(std::move(share), ShareRefusal::qualityFailed);
    }
    share = settledShare(std::move(share));
    share.running->quality = quality;
    co_return share;
}

QCoro::Task<LocalShareState> LeaseShareRunner::setSound(LocalShareState share, bool) {
    // A share's sound is never sent here: the share stays silent.
    if (share.running) share.running->sound = false;
    share.isPending = false;
    co_return share;
}

QCoro::Task<LocalShareState> LeaseShareRunner::stop(LocalShareState share) {
    if (share.running) {
        const auto verbs = verbs_;
        try {
            co_await verbs->stopShare();
        } catch (const std::exception&) {
            // The share is over for its owner either way.
        }
    }
    // Cleared whether or not anything ran, so stopping twice gives the same state as stopping
    // once.
    share.running.reset();
    co_return settledShare(std::move(share));
}

}  // namespace kavru::voice
