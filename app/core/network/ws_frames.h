#pragma once

#include "base/json/json.h"
#include "core/model/sender_key_target.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavru {

// One inbound frame: its type and its payload (an object, or null).
struct WsEvent {
    QString type;
    Json payload;  // an object, or null when the frame had none (or not an object)

    bool hasPayload() const { return payload.is_object(); }
};

// Inbound JSON deeper than this is refused before it is parsed: the service's
// documents are a few levels deep, and copying a value recurses per level.
inline constexpr int kMaxJsonDepth = 64;

// True when the arrays and objects of a JSON text nest at most `maxDepth` deep.
bool jsonDepthWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// Reads one inbound text: a JSON object with a text "type"; anything else
// (including a text nested deeper than kMaxJsonDepth) is none.
std::optional<WsEvent> tryParseWsEvent(std::string_view text);

// One sealed copy for one device.
struct WsRecipientPayload {
    QString userId;
    DeviceId deviceId = 0;
    QString ciphertext;
    int msgType = 0;

    Json toJson() const;
};

// Which part of a long target list a frame carries.
struct WsFrameSlice {
    std::optional<QString> after;
    std::optional<QString> through;

    Json toJson() const;
    bool operator==(const WsFrameSlice&) const = default;
};

// One frame of a sender-key message (group or secret channel).
struct SenderKeyFrame {
    bool secret = false;
    QString scopeId;    // conversation or channel id
    QString messageId;  // message id or client message id
    QString ciphertext;
    int msgType = 12;
    std::vector<SenderKeyTarget> targets;
    std::optional<WsFrameSlice> slice;

    Json toFrame() const;
    // The length in bytes of the frame's UTF-8 JSON text.
    std::size_t bytes() const;
    bool operator==(const SenderKeyFrame&) const = default;
};

// The envelope {"type", "payload"} as written on the socket.
Json wsFrame(std::string_view type, Json payload);
std::string wsFrameText(const Json& frame);

// Frame builders, one per typed sender; members in wire order, optional ones
// left out when they have no value.
namespace frames {
Json sendMessage(const QString& conversationId, const QString& messageId,
                 const std::vector<WsRecipientPayload>& recipients);
Json channelMessage(const QString& channelId, const QString& clientMsgId, const QString& text,
                    const std::optional<Json>& attachment, bool forwarded, std::optional<int64_t> replyTo);
Json channelEdit(const QString& channelId, int64_t messageId, const QString& text);
Json channelDelete(const QString& channelId, int64_t messageId);
Json channelReact(const QString& channelId, int64_t messageId, const QString& emoji, bool on);
Json channelForward(const QString& sourceChannelId, const QString& sourceStorageKey, const QString& destChannelId,
                    const QString& clientMsgId, const QString& caption);
Json commandUse(const QString& clientCmdId, const QString& channelId, const QString& botId, const QString& command,
                const Json& blanks);
Json read(const QString& conversationId, int64_t readUpToTs);
Json presence(bool active);
Json voicePresence(const QString& channelId, std::string_view frameType);
Json voiceKey(const QString& channelId, int64_t keyVersion, const std::vector<WsRecipientPayload>& recipients);
Json callControl(const QString& callId, const QString& conversationId, const QString& toUser,
                 std::string_view frameType);
Json callSignal(const QString& callId, const QString& conversationId, const std::vector<WsRecipientPayload>& recipients,
                std::string_view frameType, bool video);
Json messageAck(const std::vector<QString>& messageIds);
}  // namespace frames

}  // namespace kavru
