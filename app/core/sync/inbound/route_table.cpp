#include "core/sync/inbound/route_table.h"

#include <map>

namespace kavru::sync {

RouterRoute routeOf(const QString& type, const Json& payload) {
    using R = RouterRoute;
    const bool hasPayload = payload.is_object();
    static const std::map<QString, R> withPayload = {
        {"new_message", R::conversationMessage},
        {"secret_message", R::secretMessage},
        {"secret_readers", R::secretReaders},
        {"receipt", R::receipt},
        {"member_changed", R::memberChanged},
        {"group_created", R::groupCreated},
        {"direct_created", R::directCreated},
        {"group_updated", R::groupUpdated},
        {"device_changed", R::deviceChanged},
        {"friendship_changed", R::friendshipChanged},
        {"voice_presence", R::voicePresence},
        {"friend_presence", R::friendPresence},
        {"voice_key", R::voiceKey},
        {"server_permissions_changed", R::serverPermissionsChanged},
        {"voice_disconnected", R::voiceDisconnected},
        {"voice_moved", R::voiceMoved},
        {"voice_channel_closed", R::voiceChannelClosed},
        {"call_invite", R::call},
        {"call_key", R::call},
        {"call_accept", R::call},
        {"call_decline", R::call},
        {"call_busy", R::call},
        {"call_cancel", R::call},
        {"call_hangup", R::call},
        {"error", R::relayError},
    };
    static const std::map<QString, R> evenWithout = {
        {"prekeys_low", R::prekeysLow},
        {"own_profile_changed", R::ownProfileChanged},
        {"user_deleted", R::userDeleted},
        {"block_changed", R::blockChanged},
    };
    if (const auto it = evenWithout.find(type); it != evenWithout.end()) return it->second;
    if (!hasPayload) return R::ignore;
    if (type == QLatin1String("device_set_mismatch")) {
        const auto isText = [&](const char* key) {
            const auto f = payload.find(key);
            return f != payload.end() && f->is_string();
        };
        // A mismatch naming a channel or a message is the outbox's.
        return isText("channel_id") || isText("client_msg_id") ? R::ignore : R::bareDeviceSetMismatch;
    }
    const auto it = withPayload.find(type);
    return it == withPayload.end() ? R::ignore : it->second;
}

bool ReconnectTracker::onState(State s) {
    switch (s) {
    case State::connected: {
        const bool nudge = before_;
        before_ = true;
        return nudge;
    }
    case State::disconnected:
    case State::reconnecting:
        before_ = true;
        return false;
    case State::connecting:
        return false;
    }
    return false;
}

}  // namespace kavru::sync
