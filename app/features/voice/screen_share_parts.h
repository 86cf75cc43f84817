#pragma once

// The program's screen sharing parts: the X server's screens as shareable
// sources with their pictures, the border drawn by the host around the
// screen being shared ("mavrel/sharing_frame"), and a share runner for each
// lease over the device's room.

#include "base/channels/method_channel.h"
#include "base/time/clock.h"
#include "core/rooms/room_share_control.h"
#include "features/voice/room_share_verbs.h"
#include "features/voice/voice_channel_ports.h"
#include "platform/screen_share/frame_area.h"
#include "platform/screen_share/screen_share.h"

#include <functional>
#include <memory>

namespace kavru::voice {

// The screens of the display server: the main one first, each as big as
// its monitor in pixels (a source matching no monitor takes the main one's
// size, 3840 × 2160 without any).
class SystemShareScreens final : public ShareScreens {
public:
    explicit SystemShareScreens(screen_share::ScreenSystem& system) : system_(system), share_(system) {}
    bool canCapture() override { return system_.canCapture(); }
    std::vector<CaptureSource> sources() override;
    std::optional<QByteArray> picture(const QString& sourceId) override;

private:
    screen_share::ScreenSystem& system_;
    screen_share::ScreenShare share_;
};

// The border the host draws, with its colour 0xFFA84550 and 3 pixels
// thick; where it lies is kept for the capture, which paints it over.
class ChannelShareFrame final : public ShareFrame {
public:
    static constexpr uint32_t kColor = 0xFFA84550u;
    static constexpr int kThickness = 3;

    ChannelShareFrame(const KavruMessenger* host, screen_share::ScreenSystem& system,
                      std::shared_ptr<screen_share::SharingFrameArea> area);
    QCoro::Task<bool> show(CaptureSource source) override;
    void hide() override;

private:
    std::unique_ptr<MethodChannel> channel_;
    screen_share::ScreenSystem& system_;
    std::shared_ptr<screen_share::SharingFrameArea> area_;
};

// A runner over the device's room for each lease a voice channel takes.
class RoomShareRunners final : public ShareRunners {
public:
    RoomShareRunners(rooms::RoomShareControl& control, std::function<bool()> inRoom, ShareScreens& screens,
                     ShareFrame& frame, Clock& clock)
        : control_(control), inRoom_(std::move(inRoom)), screens_(screens), frame_(frame), clock_(clock) {}
    std::unique_ptr<ShareRunner> runnerFor(calls::ChannelLease& lease) override;

private:
    rooms::RoomShareControl& control_;
    std::function<bool()> inRoom_;
    ShareScreens& screens_;
    ShareFrame& frame_;
    Clock& clock_;
};

}  // namespace kavru::voice
