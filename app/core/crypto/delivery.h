#pragma once

// What an inbound ciphertext's envelope says, and which payload kind each
// door admits.

#include "base/bytes/bytes.h"
#include "core/crypto/ports/services.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavru::crypto {

enum class PayloadKind : uint8_t { directMessage = 1, callSeed = 2, voiceSeed = 3, keyHandOut = 4 };

enum class Door { direct, callInvite, callKey, voiceKey, keyHandOut };

inline PayloadKind payloadKindOf(Door door) {
    switch (door) {
    case Door::direct:
        return PayloadKind::directMessage;
    case Door::callInvite:
    case Door::callKey:
        return PayloadKind::callSeed;
    case Door::voiceKey:
        return PayloadKind::voiceSeed;
    case Door::keyHandOut:
        return PayloadKind::keyHandOut;
    }
    return PayloadKind::directMessage;
}

struct Delivery {
    Door door = Door::direct;
    std::string fromUser;
    uint32_t fromDevice = 0;
    int msgType = 0;
    bool senderIsBot = false;
    std::optional<std::string> messageId;
    std::optional<std::string> channelId;
    std::optional<uint32_t> keyVersion;
};

// What opening a sender-key message came to. `noKey` (no key held and none
// handed out: the message can wait for one) and `repeat` (opened before) are
// expected and carry no payload.
enum class SenderKeyOutcome { opened, noKey, repeat };

// The refusal reason of an outcome that is not `opened` ("no-key", "repeat").
const char* refusalReasonOf(SenderKeyOutcome outcome);

struct SenderKeyOpened {
    SenderKeyOutcome outcome = SenderKeyOutcome::opened;
    Bytes payload;
    // The key came from the message's hand-out.
    bool fromHandOut = false;
};

struct ScopeDelivery {
    ScopeKind scopeKind = ScopeKind::group;
    std::string scopeId;
    std::string fromUser;
    uint32_t fromDevice = 0;
    int msgType = 12;
};

// One recipient device of a send.
struct SealTarget {
    uint32_t deviceId = 0;
    std::string userId;
};

inline std::vector<SealTarget> sealTargetsOf(const std::vector<DeviceAddress>& devices) {
    std::vector<SealTarget> out;
    out.reserve(devices.size());
    for (const DeviceAddress& d : devices) out.push_back(SealTarget{d.deviceId, d.userId.toStdString()});
    return out;
}

struct SealedFor {
    Bytes ciphertext;
    uint32_t deviceId = 0;
    int msgType = 0;
    std::string userId;
};

}  // namespace kavru::crypto
