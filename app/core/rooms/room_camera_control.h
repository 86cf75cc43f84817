#pragma once

// The own camera in the device's room. A camera that cannot start or breaks
// ends alone (the room goes on) and says why.

#include "base/stream/stream.h"

#include <QString>

#include <optional>

namespace kavru::rooms {

class RoomCameraControl {
public:
    virtual ~RoomCameraControl() = default;
    // Turns the camera on in the room now (none: the system's default
    // camera); false without a room, true and nothing new while one runs.
    virtual bool startCamera(const std::optional<QString>& deviceId) = 0;
    // Unpublishes the camera and lets its device go; nothing without one.
    virtual void stopCamera() = 0;
    // Why the running camera ended by itself.
    virtual Stream<QString>& cameraFailures() = 0;
};

}  // namespace kavru::rooms
