#pragma once

// Splitting a sender-key send into socket frames: at most 100 targets and
// under 65,536 estimated bytes per frame, the devices of one user never
// spread over two frames, and a slice naming which users each frame carries.

#include "core/network/ws_frames.h"
#include "core/sync/outbound/outbox_wire.h"

#include <QString>

#include <optional>
#include <vector>

namespace kavru::sync {

inline constexpr size_t kFrameMaxTargets = 100;
inline constexpr size_t kFrameByteLimit = 65536;

// Frames are the socket's own "secret_send" / "send_message" frames; a
// slice names which users (keys in lower case) each frame of a long list
// carries.
std::vector<SenderKeyFrame> framesOf(const QString& messageId, const QString& scopeId, const SenderKeyWire& wire);

}  // namespace kavru::sync
