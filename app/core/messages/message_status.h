#pragma once

// Delivery status of a message row and the one rule that moves it forward.

#include <cstdint>

namespace kavru::messages {

// The `status` column of a message row.
namespace MessageStatus {
inline constexpr int64_t sending = 0;
inline constexpr int64_t sent = 1;
inline constexpr int64_t delivered = 2;
inline constexpr int64_t read = 3;
inline constexpr int64_t failed = 4;
}  // namespace MessageStatus

// When both values lie in 0..3 the larger wins; a failed row (4), or any
// value outside 0..3, keeps its current status.
constexpr int64_t advanceDeliveryStatus(int64_t current, int64_t next) {
    const auto inRange = [](int64_t v) { return v >= 0 && v <= 3; };
    if (!inRange(current) || !inRange(next)) return current;
    return next > current ? next : current;
}

// Message types of rows and frames.
namespace MsgType {
inline constexpr int64_t ownDirect = 0;      // outgoing direct or any outgoing attachment row
inline constexpr int64_t firstMessage = 10;  // pairwise, first message of a session
inline constexpr int64_t ratchet = 11;       // pairwise ratchet message
inline constexpr int64_t senderKey = 12;     // group and secret-channel messages
inline constexpr int64_t botSeal = 13;
inline constexpr int64_t newDeviceNotice = 100;
inline constexpr int64_t readerNotice = 101;
}  // namespace MsgType

constexpr bool isSystemMsgType(int64_t t) {
    return t == MsgType::newDeviceNotice || t == MsgType::readerNotice;
}

}  // namespace kavru::messages
