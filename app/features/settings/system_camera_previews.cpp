/*
 * Lists the machine's cameras as id and label, and opens a test picture wrapped as a preview that
 * owns it.
 */
#include "features/settings/system_camera_previews.h"

#include "platform/media_room/media_devices.h"

namespace kavru::settings {

QCoro::Task<std::vector<CameraDevice>> SystemCameraPreviews::videoInputs() {
    auto reading = devices_.lists();
    const media_room::MediaDeviceLists lists = co_await std::move(reading);
    std::vector<CameraDevice> out;
    for (const media_room::MediaDevice& device : lists.cameras) out.push_back({device.id, device.label});
    co_return out;
}

QCoro::Task<std::unique_ptr<CameraPreview>> SystemCameraPreviews::openPreview(std::optional<QString> deviceId) {
    std::unique_ptr<media_room::CameraPicture> picture;
    try {
        // No chosen device is passed on as an empty id.
        auto opening = media_room::CameraPicture::open(thread_, source_, deviceId.value_or(QString()));
        picture = co_await std::move(opening);
    } catch (const media_room::CameraStartFailed& failed) {
        // Only a refusal becomes `CameraDenied`, so the caller can tell it from a camera that
        // failed to start for another reason, which passes through unchanged.
        if (failed.refused()) throw CameraDenied();
        throw;
    }
    std::unique_ptr<CameraPreview> preview = std::make_unique<SystemCameraPreview>(std::move(picture));
    co_return preview;
}

}  // namespace kavru::settings
