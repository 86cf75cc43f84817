#pragma once

// The cameras of this machine for the Video card: the device monitor's
// list, and a camera's test picture on its own pipeline. No room sends the
// camera yet, so nothing is ever live.

#include "features/settings/camera_card.h"
#include "platform/media_room/camera_picture.h"

#include <memory>

namespace kavru::media_room {
class MediaDevices;
}  // namespace kavru::media_room

namespace kavru::settings {

class SystemCameraPreview final : public CameraPreview {
public:
    explicit SystemCameraPreview(std::unique_ptr<media_room::CameraPicture> picture) : picture_(std::move(picture)) {}
    QObject* track() override { return &picture_->track(); }
    bool stopped() const override { return picture_->stopped(); }
    void stop() override { picture_->stop(); }

private:
    std::unique_ptr<media_room::CameraPicture> picture_;
};

class SystemCameraPreviews final : public CameraPreviews {
public:
    SystemCameraPreviews(media_room::MediaDevices& devices, media_room::MediaThread& thread,
                         media_room::CameraSourceMaker source)
        : devices_(devices), thread_(thread), source_(std::move(source)) {}

    QCoro::Task<std::vector<CameraDevice>> videoInputs() override;
    // A refusal of access is `CameraDenied`.
    QCoro::Task<std::unique_ptr<CameraPreview>> openPreview(std::optional<QString> deviceId) override;
    QCoro::Task<bool> switchLiveCamera(QString) override { co_return true; }
    Observable<bool>& liveCameraOn() override { return live_; }
    QObject* liveTrack() override { return nullptr; }
    QString cameraSettingsAddress() const override { return {}; }

private:
    media_room::MediaDevices& devices_;
    media_room::MediaThread& thread_;
    media_room::CameraSourceMaker source_;
    Observable<bool> live_{false};
};

}  // namespace kavru::settings
