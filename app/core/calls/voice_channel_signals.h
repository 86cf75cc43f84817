#pragma once

// The inbound voice-channel frames read off the realtime socket: a sealed
// seed ("voice_key"), the moderator orders ("voice_moved",
// "voice_disconnected") and a closed channel ("voice_channel_closed").
// Reading only: a frame that lacks what it needs gives none.

#include "base/bytes/bytes.h"
#include "base/json/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace kavru::calls {

// Who gave a moderator order.
struct VoiceModerator {
    QString byUserId;
    std::optional<QString> byUsername;
    std::optional<QString> byDisplayName;

    // The trimmed display name, else the trimmed username, else none.
    std::optional<QString> name() const;
    bool operator==(const VoiceModerator&) const = default;
};

// A moderator moved this user from one voice channel to another.
struct VoiceMoveOrder {
    VoiceModerator moderator;
    QString fromChannelId;
    QString toChannelId;
    bool operator==(const VoiceMoveOrder&) const = default;
};

// A moderator disconnected this user from a voice channel.
struct VoiceDisconnectOrder {
    VoiceModerator moderator;
    QString channelId;
    bool operator==(const VoiceDisconnectOrder&) const = default;
};

using VoiceModerationOrder = std::variant<VoiceMoveOrder, VoiceDisconnectOrder>;

// The wire message types a sealed voice seed can come as.
inline constexpr int kVoiceSeedFirstMsgType = 10;
inline constexpr int kVoiceSeedLastMsgType = 13;

// A "voice_key" frame before its seed is opened.
struct SealedVoiceKey {
    QString channelId;
    QString fromUser;
    int64_t fromDevice = 0;
    int64_t keyVersion = 0;
    int msgType = 0;
    Bytes ciphertext;
    bool operator==(const SealedVoiceKey&) const = default;
};

// "by_user_id" must be a non-empty string; "by_username" and
// "by_display_name" are optional, an empty one counts as absent.
std::optional<VoiceModerator> voiceModeratorOf(const Json& payload);
// Both channel ids non-empty strings, and a moderator.
std::optional<VoiceMoveOrder> voiceMoveOrderOf(const Json& payload);
// A non-empty channel id and a moderator.
std::optional<VoiceDisconnectOrder> voiceDisconnectOrderOf(const Json& payload);
// The "channel_id" of "voice_channel_closed" when it is a string.
std::optional<QString> voiceClosedChannelOf(const Json& payload);
// "channel_id", "from_user", "ciphertext" (standard Base64), "from_device"
// and "msg_type" are all required: without the device or the type there is
// no telling which session sealed the seed. The type must be one of the
// voice seed types; "key_version" is 0 when absent.
std::optional<SealedVoiceKey> sealedVoiceKeyOf(const Json& payload);

}  // namespace kavru::calls
