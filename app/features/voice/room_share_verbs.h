#pragma once

// A room lease's share operations over the device's room: the screens
// offered and their pictures, the capture and publication of one of them at
// the settings of a quality, and the border around the screen being shared.

#include "core/rooms/room_share_control.h"
#include "features/voice/share_runner.h"

#include <functional>

namespace kavru::voice {

// The screens this device can share, with their pictures.
class ShareScreens {
public:
    virtual ~ShareScreens() = default;
    // False where screens cannot be read (nothing is offered then).
    virtual bool canCapture() = 0;
    virtual std::vector<CaptureSource> sources() = 0;
    // The screen's picture, none when it cannot be taken.
    virtual std::optional<QByteArray> picture(const QString& sourceId) = 0;
};

// The border drawn around the screen being shared.
class ShareFrame {
public:
    virtual ~ShareFrame() = default;
    // False when the border could not be drawn (the share goes on).
    virtual QCoro::Task<bool> show(CaptureSource source) = 0;
    virtual void hide() = 0;
};

// What the room is asked to send for a screen at a quality.
rooms::ScreenShareRequest screenShareRequestFor(const CaptureSource& source, ShareQuality quality);

class RoomShareVerbs final : public ShareVerbs {
public:
    // `holdsRoom` answers whether the lease still holds the room.
    RoomShareVerbs(rooms::RoomShareControl& control, ShareScreens& screens, ShareFrame& frame,
                   std::function<bool()> holdsRoom);

    QCoro::Task<std::vector<CaptureSource>> listSources() override;
    QCoro::Task<bool> startShare(ShareQuality quality, bool sound, CaptureSource source) override;
    QCoro::Task<void> stopShare() override;
    QCoro::Task<void> switchShareMonitor(CaptureSource source, ShareQuality quality) override;
    QCoro::Task<std::optional<QByteArray>> screenPicture(QString sourceId) override;
    QCoro::Task<bool> requestScreenRecording() override;

private:
    void ensureHolds() const;

    rooms::RoomShareControl& control_;
    ShareScreens& screens_;
    ShareFrame& frame_;
    std::function<bool()> holdsRoom_;
    // The screen the border is around, if any.
    std::optional<CaptureSource> framed_;
};

}  // namespace kavru::voice
