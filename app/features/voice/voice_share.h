#pragma once

// The own screen share of a voice session as its controller keeps it, and
// the runner that does the media work for one lease. Every runner operation
// takes the current share and answers the next one.

#include "base/stream/stream.h"
#include "base/stream/subscription.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kavru::voice {

// Presets of target height and frame rate, in this order.
enum class ShareQuality { clear, smooth, clearAndSmooth };

// The target height and frame rate of a quality.
struct ShareTarget {
    int height = 0;
    int frameRate = 0;
    bool operator==(const ShareTarget&) const = default;
};
constexpr ShareTarget shareTargetOf(ShareQuality quality) {
    switch (quality) {
    case ShareQuality::clear:
        return {1080, 30};
    case ShareQuality::smooth:
        return {720, 60};
    case ShareQuality::clearAndSmooth:
        return {1080, 60};
    }
    return {1080, 30};
}
enum class ShareRefusal { startFailed, switchFailed, qualityFailed, screenRecordingMissing };
// Where a refusal is shown: on the voice bar, or where the share was asked for.
enum class ShareRefusalHome { bar, surface };

// One shareable screen.
struct CaptureSource {
    QString id;
    std::optional<QString> name;
    int width = 0;
    int height = 0;
    bool mainDisplay = false;
    bool window = false;
    // The picture of the source (encoded image bytes), none until fetched.
    std::optional<QByteArray> thumbnail;
    bool operator==(const CaptureSource&) const = default;
};

// Source id → picture bytes.
using SharePictures = std::map<QString, QByteArray>;

struct RunningShare {
    CaptureSource source;
    ShareQuality quality = ShareQuality::clear;
    bool sound = false;
    bool operator==(const RunningShare&) const = default;
};

struct LocalShareState {
    std::optional<RunningShare> running;
    std::vector<CaptureSource> monitors;
    bool isPending = false;
    std::optional<ShareRefusal> refusal;
    ShareRefusalHome refusalHome = ShareRefusalHome::surface;
    bool operator==(const LocalShareState&) const = default;

    // The pictures given to the offered sources that have none yet.
    LocalShareState withPictures(const SharePictures& pictures) const {
        LocalShareState next = *this;
        for (CaptureSource& source : next.monitors) {
            const auto found = pictures.find(source.id);
            if (!source.thumbnail && found != pictures.end()) source.thumbnail = found->second;
        }
        return next;
    }
};

// What the share box asks of whoever shares the screen.
class ShareBoxActions {
public:
    virtual ~ShareBoxActions() = default;
    virtual void startShare(const QString& sourceId, bool sound, ShareQuality quality) = 0;
    virtual void setShareSound(bool on) = 0;
    virtual void setShareQuality(ShareQuality quality) = 0;
    virtual void moveShare(const QString& sourceId) = 0;
    virtual void stopShare() = 0;
};

// Whoever shares the screen (the call, a voice channel): its share state,
// the box's actions, and the listing of the shareable sources.
class ShareBoxOwner : public ShareBoxActions {
public:
    virtual const LocalShareState& shareState() const = 0;
    virtual Stream<LocalShareState>& shareStates() = 0;
    // Lists the sources into the share state, then their pictures.
    virtual void listSources() = 0;
};

// The share box over the whole window, for an owner that outlives it.
class ShareBoxWindow {
public:
    virtual ~ShareBoxWindow() = default;
    virtual void openShareBox(ShareBoxOwner& owner) = 0;
};

class ShareRunner {
public:
    virtual ~ShareRunner() = default;
    // Without a refusal when a share runs; otherwise asks for the
    // screen-recording permission (screenRecordingMissing when refused).
    virtual QCoro::Task<LocalShareState> askForBox(LocalShareState share) = 0;
    // The shareable sources, refusal cleared.
    virtual QCoro::Task<LocalShareState> enumerateMonitors(LocalShareState share) = 0;
    // Batches of pictures of the offered sources that have none, retried
    // for a while; until the subscription goes.
    virtual Subscription followPictures(const LocalShareState& share,
                                        std::function<void(const SharePictures&)> listener) = 0;
    // The running share, or startFailed; never pending.
    virtual QCoro::Task<LocalShareState> start(LocalShareState share, QString sourceId, ShareQuality quality,
                                               bool sound) = 0;
    // The switched share, or switchFailed.
    virtual QCoro::Task<LocalShareState> switchMonitor(LocalShareState share, QString sourceId) = 0;
    // The changed share, or qualityFailed.
    virtual QCoro::Task<LocalShareState> changeQuality(LocalShareState share, ShareQuality quality) = 0;
    // The running share's sound as the room answered; off on failure.
    virtual QCoro::Task<LocalShareState> setSound(LocalShareState share, bool on) = 0;
    // No running share, not pending, no refusal.
    virtual QCoro::Task<LocalShareState> stop(LocalShareState share) = 0;
};

}  // namespace kavru::voice
