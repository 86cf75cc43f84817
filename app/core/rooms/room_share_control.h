#pragma once

// The own screen share in the device's room: which screen, at which size,
// frame rate and bit-rate cap it is sent. A share that cannot start or
// breaks ends alone (the room goes on) and says why.

#include "base/stream/stream.h"

#include <QString>

#include <cstdint>

namespace kavru::rooms {

struct ScreenShareRequest {
    // The screen (its source id).
    QString sourceId;
    // The size it is captured and sent at, its frame rate and bit-rate cap.
    int width = 0;
    int height = 0;
    int frameRate = 30;
    int64_t maxBitrate = 0;
    bool operator==(const ScreenShareRequest&) const = default;
};

class RoomShareControl {
public:
    virtual ~RoomShareControl() = default;
    // Shares in the room now (false without a room), replacing a share
    // already running.
    virtual bool startScreenShare(const ScreenShareRequest& request) = 0;
    // Moves the running share to another screen (or size), keeping its
    // publication; false without a room.
    virtual bool moveScreenShare(const ScreenShareRequest& request) = 0;
    virtual void stopScreenShare() = 0;
    // Why the running share ended by itself.
    virtual Stream<QString>& screenShareFailures() = 0;
};

}  // namespace kavru::rooms
