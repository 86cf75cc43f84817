#pragma once

// The socket's inbound frames as typed events, one stream per family. The
// message router is the one listener on the socket's raw event stream: it
// reads each frame's type once (`readSocketFrame`) and publishes the frame
// on its family's stream here; every other reader subscribes to the family
// it takes and switches over that family's kinds, never over type texts.

#include "base/json/json.h"
#include "base/stream/stream.h"

#include <QString>

#include <optional>
#include <variant>

namespace kavru {

// Direct, group and secret-channel messages.
enum class MessageFrame {
    conversationMessage,  // "new_message"
    secretMessage,        // "secret_message"
};

// Delivery and read receipts.
enum class ReceiptFrame {
    receipt,  // "receipt"
};

// Conversations, groups and their members.
enum class ConversationFrame {
    memberChanged,  // "member_changed"
    groupCreated,   // "group_created"
    directCreated,  // "direct_created"
    groupUpdated,   // "group_updated"
};

// Keys and devices; friendships, blocks and deleted accounts.
enum class DeviceFriendFrame {
    prekeysLow,             // "prekeys_low" (also without a payload)
    deviceChanged,          // "device_changed"
    bareDeviceSetMismatch,  // "device_set_mismatch" naming neither a channel nor a message
    friendshipChanged,      // "friendship_changed"
    ownProfileChanged,      // "own_profile_changed" (also without a payload)
    userDeleted,            // "user_deleted" (also without a payload)
    blockChanged,           // "block_changed" (also without a payload)
};

// Friends' and voice rooms' presence.
enum class PresenceFrame {
    friendPresence,  // "friend_presence"
    voicePresence,   // "voice_presence"
};

// Servers, their text and secret channels, their members and bots.
enum class CommunityFrame {
    secretReaders,             // "secret_readers"
    serverPermissionsChanged,  // "server_permissions_changed"
    serverMembersChanged,      // "server_members_changed"
    channelMessage,            // "channel_message"
    channelMessageEdited,      // "channel_message_edited"
    channelMessageDeleted,     // "channel_message_deleted"
    channelReaction,           // "channel_reaction"
    commandState,              // "command_state"
    commandPrivateAnswer,      // "command_private_answer"
    botCommandsChanged,        // "bot_commands_changed"
};

// Calls and voice rooms.
enum class CallFrame {
    voiceKey,            // "voice_key"
    voiceDisconnected,   // "voice_disconnected"
    voiceMoved,          // "voice_moved"
    voiceChannelClosed,  // "voice_channel_closed"
    callInvite,          // "call_invite"
    callKey,             // "call_key"
    callAccept,          // "call_accept"
    callDecline,         // "call_decline"
    callBusy,            // "call_busy"
    callCancel,          // "call_cancel"
    callHangup,          // "call_hangup"
};

// The service's answers to what this device sent: acknowledgements, a
// device-set mismatch naming a send, and refusals ("error", which the
// outbox, the channel sends and the call signalling each read for the
// frames they wrote).
enum class AnswerFrame {
    secretAck,     // "secret_ack"
    channelAck,    // "channel_ack"
    commandAck,    // "command_ack"
    sendMismatch,  // "device_set_mismatch" naming a channel or a message
    refused,       // "error"
};

// One inbound frame of one family: what kind it is, and its payload (an
// object; null only for the kinds taken without one).
template <class Kind>
struct SocketEvent {
    Kind kind{};
    Json payload;

    bool hasPayload() const { return payload.is_object(); }
};

using MessageEvent = SocketEvent<MessageFrame>;
using ReceiptEvent = SocketEvent<ReceiptFrame>;
using ConversationEvent = SocketEvent<ConversationFrame>;
using DeviceFriendEvent = SocketEvent<DeviceFriendFrame>;
using PresenceEvent = SocketEvent<PresenceFrame>;
using CommunityEvent = SocketEvent<CommunityFrame>;
using CallEvent = SocketEvent<CallFrame>;
using AnswerEvent = SocketEvent<AnswerFrame>;

using SocketFrame = std::variant<MessageEvent, ReceiptEvent, ConversationEvent, DeviceFriendEvent, PresenceEvent,
                                 CommunityEvent, CallEvent, AnswerEvent>;

// What one frame reads as: a typed frame; nothing for a known type without
// the payload it needs; or a type nobody knows.
struct SocketFrameReading {
    std::optional<SocketFrame> frame;
    bool unknownType = false;
};

// Reads a frame's type (and, for "device_set_mismatch", which family it
// belongs to) once.
SocketFrameReading readSocketFrame(const QString& type, Json payload);

// The frame type text of a kind, as it arrives.
QString socketFrameType(MessageFrame kind);
QString socketFrameType(ReceiptFrame kind);
QString socketFrameType(ConversationFrame kind);
QString socketFrameType(DeviceFriendFrame kind);
QString socketFrameType(PresenceFrame kind);
QString socketFrameType(CommunityFrame kind);
QString socketFrameType(CallFrame kind);
QString socketFrameType(AnswerFrame kind);

// The typed streams, one per family; the router publishes each frame once.
class SocketEvents {
public:
    Stream<MessageEvent>& messages() { return messages_; }
    Stream<ReceiptEvent>& receipts() { return receipts_; }
    Stream<ConversationEvent>& conversations() { return conversations_; }
    Stream<DeviceFriendEvent>& devicesAndFriends() { return devicesAndFriends_; }
    Stream<PresenceEvent>& presence() { return presence_; }
    Stream<CommunityEvent>& community() { return community_; }
    Stream<CallEvent>& calls() { return calls_; }
    Stream<AnswerEvent>& answers() { return answers_; }

    // Adds the frame to its family's stream.
    void publish(const SocketFrame& frame);

private:
    Stream<MessageEvent> messages_;
    Stream<ReceiptEvent> receipts_;
    Stream<ConversationEvent> conversations_;
    Stream<DeviceFriendEvent> devicesAndFriends_;
    Stream<PresenceEvent> presence_;
    Stream<CommunityEvent> community_;
    Stream<CallEvent> calls_;
    Stream<AnswerEvent> answers_;
};

}  // namespace kavru
