/*
 * Carries one lease's share requests to the room and keeps the border in step with them. Starting
 * and moving first draw the border, which suspends the coroutine, and then ask the control, so the
 * lease is tested on both sides of that wait. `framed_` records the screen whose border was really
 * drawn and is what a failed move goes back to.
 */
#include "features/voice/room_share_verbs.h"

#include "platform/media_room/video_layers.h"

#include <stdexcept>

namespace kavru::voice {

rooms::ScreenShareRequest screenShareRequestFor(const CaptureSource& source, ShareQuality quality) {
    const ShareTarget target = shareTargetOf(quality);
    // The quality gives the wanted height and frame rate, the source its own size; the declared
    // size and the bitrate of the request are taken from the settings worked out of these four.
    const auto settings =
        media_room::sharePublishSettings(target.height, target.frameRate, source.width, source.height);
    return rooms::ScreenShareRequest{source.id, settings.declaredWidth, settings.declaredHeight, target.frameRate,
                                     settings.plan.main.maxBitrate};
}

RoomShareVerbs::RoomShareVerbs(rooms::RoomShareControl& control, ShareScreens& screens, ShareFrame& frame,
                               std::function<bool()> holdsRoom)
    : control_(control), screens_(screens), frame_(frame), holdsRoom_(std::move(holdsRoom)) {}

void RoomShareVerbs::ensureHolds() const {
    if (!holdsRoom_ || !holdsRoom_()) throw std::runtime_error("the room is not this lease's");
}

QCoro::Task<std::vector<CaptureSource>> RoomShareVerbs::listSources() {
    // An ended lease gives an empty list here, while starting or moving a share throws.
    if (!holdsRoom_ || !holdsRoom_() || !screens_.canCapture()) co_return std::vector<CaptureSource>{};
    co_return screens_.sources();
}

QCoro::Task<bool> RoomShareVerbs::startShare(ShareQuality quality, bool, CaptureSource source) {
    ensureHolds();
    // Awaited on a line of its own (a wait inside a conditional is not
    // safe with every compiler).
    const bool shown = co_await frame_.show(source);
    // A border that could not be drawn leaves `framed_` empty and the share still starts.
    framed_.reset();
    if (shown) framed_ = source;
    // The lease may have ended while the border was being drawn.
    ensureHolds();
    if (!control_.startScreenShare(screenShareRequestFor(source, quality))) {
        frame_.hide();
        framed_.reset();
        throw std::runtime_error("the screen share could not start");
    }
    // The share's own sound is never sent here.
    co_return false;
}

QCoro::Task<void> RoomShareVerbs::stopShare() {
    framed_.reset();
    frame_.hide();
    // The border goes in any case, but a lease that no longer holds the room leaves the room's
    // share alone.
    if (holdsRoom_ && holdsRoom_()) control_.stopScreenShare();
    co_return;
}

QCoro::Task<void> RoomShareVerbs::switchShareMonitor(CaptureSource source, ShareQuality quality) {
    ensureHolds();
    // Copied before the wait, because `framed_` is overwritten below.
    const std::optional<CaptureSource> before = framed_;
    const bool shown = co_await frame_.show(source);
    framed_.reset();
    if (shown) framed_ = source;
    // A lease lost during the wait takes the same way back as a refused move. With screen 1 framed
    // and a failed move to screen 2, the border is shown around 1 again and `framed_` is 1.
    if (!holdsRoom_() || !control_.moveScreenShare(screenShareRequestFor(source, quality))) {
        // The border goes back around the screen shared before.
        bool back = false;
        if (before) back = co_await frame_.show(*before);
        framed_.reset();
        if (back) framed_ = before;
        if (!framed_) frame_.hide();
        throw std::runtime_error("the screen share could not move");
    }
    co_return;
}

QCoro::Task<std::optional<QByteArray>> RoomShareVerbs::screenPicture(QString sourceId) {
    if (!holdsRoom_ || !holdsRoom_()) co_return std::optional<QByteArray>{};
    co_return screens_.picture(sourceId);
}

QCoro::Task<bool> RoomShareVerbs::requestScreenRecording() {
    co_return holdsRoom_&& holdsRoom_() && screens_.canCapture();
}

}  // namespace kavru::voice
