#pragma once

// The own screen share of one room lease: the lease's share operations
// (`ShareVerbs`) and the runner that turns each request into the next share
// state. Without a lease the runner runs over `NoRoomShares`: it lists
// nothing and every start fails.

#include "base/time/clock.h"
#include "features/voice/voice_share.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kavru::voice {

// A room lease's share operations.
class ShareVerbs {
public:
    virtual ~ShareVerbs() = default;
    // False for the stand-in of a runner without a lease.
    virtual bool holdsLease() const { return true; }
    // The shareable screens; empty once the lease has ended.
    virtual QCoro::Task<std::vector<CaptureSource>> listSources() = 0;
    // Captures, publishes and frames the source; answers whether its sound
    // is sent (never, here).
    virtual QCoro::Task<bool> startShare(ShareQuality quality, bool sound, CaptureSource source) = 0;
    virtual QCoro::Task<void> stopShare() = 0;
    // Moves the running share to the source, with the settings of `quality`.
    virtual QCoro::Task<void> switchShareMonitor(CaptureSource source, ShareQuality quality) = 0;
    // The source's picture, none when there is none (or the lease ended).
    virtual QCoro::Task<std::optional<QByteArray>> screenPicture(QString sourceId) = 0;
    // Whether screens may be captured; false once the lease has ended.
    virtual QCoro::Task<bool> requestScreenRecording() = 0;
};

class NoRoomShares final : public ShareVerbs {
public:
    bool holdsLease() const override { return false; }
    QCoro::Task<std::vector<CaptureSource>> listSources() override { co_return std::vector<CaptureSource>{}; }
    QCoro::Task<bool> startShare(ShareQuality, bool, CaptureSource) override;
    QCoro::Task<void> stopShare() override { co_return; }
    QCoro::Task<void> switchShareMonitor(CaptureSource, ShareQuality) override;
    QCoro::Task<std::optional<QByteArray>> screenPicture(QString) override { co_return std::optional<QByteArray>{}; }
    QCoro::Task<bool> requestScreenRecording() override { co_return false; }
};

// Each fresh source; one that comes without a picture keeps the picture an
// earlier source of the same id had.
std::vector<CaptureSource> keepingPictures(const std::vector<CaptureSource>& earlier, std::vector<CaptureSource> fresh);

class LeaseShareRunner final : public ShareRunner {
public:
    // Pictures are asked again every 250 ms, at most twelve times over.
    static constexpr int64_t kPictureRetryMs = 250;
    static constexpr int kPictureRetries = 12;

    LeaseShareRunner(std::shared_ptr<ShareVerbs> verbs, Clock& clock);

    QCoro::Task<LocalShareState> askForBox(LocalShareState share) override;
    QCoro::Task<LocalShareState> enumerateMonitors(LocalShareState share) override;
    Subscription followPictures(const LocalShareState& share,
                                std::function<void(const SharePictures&)> listener) override;
    QCoro::Task<LocalShareState> start(LocalShareState share, QString sourceId, ShareQuality quality,
                                       bool sound) override;
    QCoro::Task<LocalShareState> switchMonitor(LocalShareState share, QString sourceId) override;
    QCoro::Task<LocalShareState> changeQuality(LocalShareState share, ShareQuality quality) override;
    QCoro::Task<LocalShareState> setSound(LocalShareState share, bool on) override;
    QCoro::Task<LocalShareState> stop(LocalShareState share) override;

private:
    QCoro::Task<std::vector<CaptureSource>> freshSources(const LocalShareState& share);

    std::shared_ptr<ShareVerbs> verbs_;
    Clock& clock_;
};

}  // namespace kavru::voice
