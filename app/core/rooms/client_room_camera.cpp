// The room controller's own camera: it runs inside the current room only,
// and goes with the room's client.
#include "core/rooms/client_room_controller.h"
#include "core/rooms/client_room_link.h"

namespace kavru::rooms {

namespace {

// The camera is captured at full HD.
constexpr int kRoomCameraWidth = 1920;
constexpr int kRoomCameraHeight = 1080;

}  // namespace

bool ClientRoomController::startCamera(const std::optional<QString>& deviceId) {
    if (!link_ || state_ != State::connected) return false;
    if (cameraOn_) return true;
    cameraOn_ = true;
    link_->startCamera(deviceId);
    return true;
}

void ClientRoomController::stopCamera() {
    if (!cameraOn_) return;
    cameraOn_ = false;
    if (link_) link_->stopCamera();
}

void ClientRoomController::onCameraFailed(const std::string& why) {
    if (!cameraOn_) return;
    cameraOn_ = false;
    cameraFailures_.add(QString::fromStdString(why));
}

void ClientRoomLink::startCamera(const std::optional<QString>& deviceId) {
    media_room::CameraCapture camera;
    camera.source = media_room::systemCameraSource(deviceId.value_or(QString()).toStdString());
    camera.width = kRoomCameraWidth;
    camera.height = kRoomCameraHeight;
    client_.startCamera(std::move(camera));
}

}  // namespace kavru::rooms
