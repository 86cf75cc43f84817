#include "core/network/socket_events.h"

#include <QHash>

#include <utility>
#include <vector>

namespace kavru {
namespace {

// One known frame type: the typed frame it becomes (with an empty payload)
// and whether it is taken without a payload.
struct FrameRow {
    const char* type;
    SocketFrame frame;
    bool evenWithoutPayload = false;
};

const std::vector<FrameRow>& frameRows() {
    static const std::vector<FrameRow> rows = {
        {"new_message", MessageEvent{MessageFrame::conversationMessage, {}}},
        {"secret_message", MessageEvent{MessageFrame::secretMessage, {}}},
        {"receipt", ReceiptEvent{ReceiptFrame::receipt, {}}},
        {"member_changed", ConversationEvent{ConversationFrame::memberChanged, {}}},
        {"group_created", ConversationEvent{ConversationFrame::groupCreated, {}}},
        {"direct_created", ConversationEvent{ConversationFrame::directCreated, {}}},
        {"group_updated", ConversationEvent{ConversationFrame::groupUpdated, {}}},
        {"prekeys_low", DeviceFriendEvent{DeviceFriendFrame::prekeysLow, {}}, true},
        {"device_changed", DeviceFriendEvent{DeviceFriendFrame::deviceChanged, {}}},
        {"device_set_mismatch", DeviceFriendEvent{DeviceFriendFrame::bareDeviceSetMismatch, {}}},
        {"friendship_changed", DeviceFriendEvent{DeviceFriendFrame::friendshipChanged, {}}},
        {"own_profile_changed", DeviceFriendEvent{DeviceFriendFrame::ownProfileChanged, {}}, true},
        {"user_deleted", DeviceFriendEvent{DeviceFriendFrame::userDeleted, {}}, true},
        {"block_changed", DeviceFriendEvent{DeviceFriendFrame::blockChanged, {}}, true},
        {"friend_presence", PresenceEvent{PresenceFrame::friendPresence, {}}},
        {"voice_presence", PresenceEvent{PresenceFrame::voicePresence, {}}},
        {"secret_readers", CommunityEvent{CommunityFrame::secretReaders, {}}},
        {"server_permissions_changed", CommunityEvent{CommunityFrame::serverPermissionsChanged, {}}},
        {"server_members_changed", CommunityEvent{CommunityFrame::serverMembersChanged, {}}},
        {"channel_message", CommunityEvent{CommunityFrame::channelMessage, {}}},
        {"channel_message_edited", CommunityEvent{CommunityFrame::channelMessageEdited, {}}},
        {"channel_message_deleted", CommunityEvent{CommunityFrame::channelMessageDeleted, {}}},
        {"channel_reaction", CommunityEvent{CommunityFrame::channelReaction, {}}},
        {"command_state", CommunityEvent{CommunityFrame::commandState, {}}},
        {"command_private_answer", CommunityEvent{CommunityFrame::commandPrivateAnswer, {}}},
        {"bot_commands_changed", CommunityEvent{CommunityFrame::botCommandsChanged, {}}},
        {"voice_key", CallEvent{CallFrame::voiceKey, {}}},
        {"voice_disconnected", CallEvent{CallFrame::voiceDisconnected, {}}},
        {"voice_moved", CallEvent{CallFrame::voiceMoved, {}}},
        {"voice_channel_closed", CallEvent{CallFrame::voiceChannelClosed, {}}},
        {"call_invite", CallEvent{CallFrame::callInvite, {}}},
        {"call_key", CallEvent{CallFrame::callKey, {}}},
        {"call_accept", CallEvent{CallFrame::callAccept, {}}},
        {"call_decline", CallEvent{CallFrame::callDecline, {}}},
        {"call_busy", CallEvent{CallFrame::callBusy, {}}},
        {"call_cancel", CallEvent{CallFrame::callCancel, {}}},
        {"call_hangup", CallEvent{CallFrame::callHangup, {}}},
        {"secret_ack", AnswerEvent{AnswerFrame::secretAck, {}}},
        {"channel_ack", AnswerEvent{AnswerFrame::channelAck, {}}},
        {"command_ack", AnswerEvent{AnswerFrame::commandAck, {}}},
        {"device_set_mismatch", AnswerEvent{AnswerFrame::sendMismatch, {}}},
        {"error", AnswerEvent{AnswerFrame::refused, {}}},
    };
    return rows;
}

const QHash<QString, const FrameRow*>& rowsByType() {
    static const QHash<QString, const FrameRow*> byType = [] {
        QHash<QString, const FrameRow*> out;
        // The first row of a type wins; "device_set_mismatch" is settled below.
        for (const FrameRow& row : frameRows()) {
            const QString type = QString::fromLatin1(row.type);
            if (!out.contains(type)) out.insert(type, &row);
        }
        return out;
    }();
    return byType;
}

template <class Kind>
QString typeOf(Kind kind) {
    for (const FrameRow& row : frameRows()) {
        const auto* event = std::get_if<SocketEvent<Kind>>(&row.frame);
        if (event && event->kind == kind) return QString::fromLatin1(row.type);
    }
    return QString();
}

bool isText(const Json& payload, const char* key) {
    const auto f = payload.find(key);
    return f != payload.end() && f->is_string();
}

}  // namespace

SocketFrameReading readSocketFrame(const QString& type, Json payload) {
    const auto& byType = rowsByType();
    const auto it = byType.constFind(type);
    if (it == byType.constEnd()) return SocketFrameReading{std::nullopt, true};
    const FrameRow& row = **it;
    const bool hasPayload = payload.is_object();
    if (!hasPayload && !row.evenWithoutPayload) return SocketFrameReading{};
    if (!hasPayload) payload = Json();
    if (type == QLatin1String("device_set_mismatch") &&
        (isText(payload, "channel_id") || isText(payload, "client_msg_id"))) {
        // A mismatch naming a channel or a message answers one of our sends.
        return SocketFrameReading{AnswerEvent{AnswerFrame::sendMismatch, std::move(payload)}, false};
    }
    SocketFrame frame = row.frame;
    std::visit([&payload](auto& event) { event.payload = std::move(payload); }, frame);
    return SocketFrameReading{std::move(frame), false};
}

QString socketFrameType(MessageFrame kind) {
    return typeOf(kind);
}
QString socketFrameType(ReceiptFrame kind) {
    return typeOf(kind);
}
QString socketFrameType(ConversationFrame kind) {
    return typeOf(kind);
}
QString socketFrameType(DeviceFriendFrame kind) {
    return typeOf(kind);
}
QString socketFrameType(PresenceFrame kind) {
    return typeOf(kind);
}
QString socketFrameType(CommunityFrame kind) {
    return typeOf(kind);
}
QString socketFrameType(CallFrame kind) {
    return typeOf(kind);
}
QString socketFrameType(AnswerFrame kind) {
    return typeOf(kind);
}

void SocketEvents::publish(const SocketFrame& frame) {
    struct Publish {
        SocketEvents& to;
        void operator()(const MessageEvent& e) const { to.messages_.add(e); }
        void operator()(const ReceiptEvent& e) const { to.receipts_.add(e); }
        void operator()(const ConversationEvent& e) const { to.conversations_.add(e); }
        void operator()(const DeviceFriendEvent& e) const { to.devicesAndFriends_.add(e); }
        void operator()(const PresenceEvent& e) const { to.presence_.add(e); }
        void operator()(const CommunityEvent& e) const { to.community_.add(e); }
        void operator()(const CallEvent& e) const { to.calls_.add(e); }
        void operator()(const AnswerEvent& e) const { to.answers_.add(e); }
    };
    std::visit(Publish{*this}, frame);
}

}  // namespace kavru
