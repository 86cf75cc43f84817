#pragma once

// Splitting a sender-key send into socket frames: at most 100 targets and
// under 65,536 estimated bytes per frame, the devices of one user never
// spread over two frames, and a slice naming which users each frame carries.

#include "core/sync/outbox_wire.h"

#include <QString>

#include <optional>
#include <vector>

namespace kavru::sync {

inline constexpr size_t kFrameMaxTargets = 100;
inline constexpr size_t kFrameByteLimit = 65536;

// Which part of a long target list a frame carries (user keys in lower case).
struct FrameSlice {
    std::optional<QString> after;
    std::optional<QString> through;
    bool operator==(const FrameSlice&) const = default;
    Json toJson() const;
};

// One frame of a sender-key message, in the shape the socket writes it:
// "secret_send" with "channel_id"/"client_msg_id" for a secret channel,
// "send_message" with "conversation_id"/"message_id" for a group.
struct SenderKeyFrame {
    bool secret = false;
    QString scopeId;
    QString messageId;
    QString ciphertext;
    int64_t msgType = 12;
    std::vector<SenderKeyTarget> targets;
    std::optional<FrameSlice> slice;

    bool operator==(const SenderKeyFrame&) const = default;
    // The whole frame: {"type", "payload"}.
    Json toJson() const;
    // The length in bytes of the frame's UTF-8 JSON text.
    size_t bytes() const;
};

std::vector<SenderKeyFrame> framesOf(const QString& messageId, const QString& scopeId, const SenderKeyWire& wire);

}  // namespace kavru::sync
