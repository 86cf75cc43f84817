// The room controller's own screen share: it runs inside the current room
// only, and goes with the room's client.
#include "core/rooms/client_room_controller.h"
#include "core/rooms/client_room_link.h"

namespace kavru::rooms {

bool ClientRoomController::startScreenShare(const ScreenShareRequest& request) {
    if (!link_ || state_ != State::connected) return false;
    sharing_ = true;
    link_->startScreenShare(request);
    return true;
}

bool ClientRoomController::moveScreenShare(const ScreenShareRequest& request) {
    if (!link_ || state_ != State::connected) return false;
    sharing_ = true;
    link_->moveScreenShare(request);
    return true;
}

void ClientRoomController::stopScreenShare() {
    if (!sharing_) return;
    sharing_ = false;
    if (link_) link_->stopScreenShare();
}

void ClientRoomController::onScreenShareFailed(const std::string& why) {
    if (!sharing_) return;
    sharing_ = false;
    shareFailures_.add(QString::fromStdString(why));
}

std::optional<media_room::ScreenShareCapture> ClientRoomLink::captureFor(const ScreenShareRequest& request) {
    media_room::ScreenShareCapture share;
    share.source = screens_ ? screens_(request.sourceId, request.frameRate) : media_room::VideoSourceFactory{};
    share.width = request.width;
    share.height = request.height;
    share.frameRate = request.frameRate;
    share.maxBitrate = request.maxBitrate;
    if (!share.source || share.width <= 0 || share.height <= 0 || share.frameRate <= 0) {
        handler_.onScreenShareFailed("the screen " + request.sourceId.toStdString() + " cannot be captured");
        return std::nullopt;
    }
    return share;
}

void ClientRoomLink::startScreenShare(const ScreenShareRequest& request) {
    if (auto share = captureFor(request)) client_.startScreenShare(std::move(*share));
}

void ClientRoomLink::moveScreenShare(const ScreenShareRequest& request) {
    if (auto share = captureFor(request)) client_.moveScreenShare(std::move(*share));
}

void ClientRoomLink::stopScreenShare() {
    client_.stopScreenShare();
}

}  // namespace kavru::rooms
