#include "core/sync/inbound/device_friend_events.h"

namespace kavru::sync {

DeviceChangedEnvelope DeviceChangedEnvelope::fromJson(const Json& payload) {
    DeviceChangedEnvelope e;
    e.userId = required<QString>(payload, "user_id");
    e.activeDevices = optional<std::vector<int64_t>>(payload, "active_devices").value_or(std::vector<int64_t>{});
    e.messageId = optional<QString>(payload, "message_id");
    return e;
}

DeviceChangedEffects handleDeviceChanged(const DeviceChangedEnvelope& envelope, const DeviceChangedLocalState& local) {
    DeviceChangedEffects effects;
    if (envelope.messageId && !envelope.messageId->isEmpty()) effects.acknowledge = envelope.messageId;
    const bool own = local.ownUserId && *local.ownUserId == envelope.userId;
    if (own || local.sharesAnyScope) effects.forgetDevicesOf.push_back(envelope.userId);
    return effects;
}

QString directionWire(FriendRequestDirection d) {
    return d == FriendRequestDirection::incoming ? QStringLiteral("in") : QStringLiteral("out");
}

std::optional<FriendRequestDirection> directionFromWire(const QString& stored) {
    if (stored == QLatin1String("in")) return FriendRequestDirection::incoming;
    if (stored == QLatin1String("out")) return FriendRequestDirection::outgoing;
    return std::nullopt;
}

std::optional<FriendshipChangedEnvelope> FriendshipChangedEnvelope::fromJson(const Json& payload) {
    if (!payload.is_object()) return std::nullopt;
    const auto userId = lenient<QString>(payload, "user_id", QString()).trimmed();
    if (userId.isEmpty()) return std::nullopt;
    const auto state = lenient<QString>(payload, "state", QString());
    FriendshipChangedEnvelope e;
    e.userId = userId;
    if (state == QLatin1String("pending_incoming")) {
        e.state = FriendshipState::pendingIncoming;
    } else if (state == QLatin1String("pending_outgoing")) {
        e.state = FriendshipState::pendingOutgoing;
    } else if (state == QLatin1String("accepted")) {
        e.state = FriendshipState::accepted;
    } else if (state == QLatin1String("none")) {
        e.state = FriendshipState::none;
    } else {
        return std::nullopt;
    }
    e.username = optional<QString>(payload, "username");
    e.displayName = optional<QString>(payload, "display_name");
    e.avatar = optional<QString>(payload, "avatar");
    return e;
}

FriendshipChangedEffects handleFriendshipChanged(const FriendshipChangedEnvelope& e,
                                                 const FriendshipChangedLocalState& local) {
    FriendshipChangedEffects fx;
    switch (e.state) {
    case FriendshipState::pendingIncoming:
    case FriendshipState::pendingOutgoing: {
        const auto dir = e.state == FriendshipState::pendingIncoming ? FriendRequestDirection::incoming
                                                                     : FriendRequestDirection::outgoing;
        fx.noop = !local.friendRowExists && local.requestDirection == dir && local.requestUsername == e.username &&
                  local.requestAvatarHash == e.avatar;
        if (!fx.noop) {
            fx.deleteFriend = e.userId;
            fx.writeRequest = FriendRequestRowWrite{e.userId, dir, e.username, e.avatar};
        }
        break;
    }
    case FriendshipState::accepted:
        fx.noop = local.friendRowExists && !local.requestRowExists && local.friendUsername == e.username &&
                  local.friendAvatarHash == e.avatar;
        if (!fx.noop) {
            fx.writeFriend = FriendRowWrite{e.userId, e.username, e.avatar};
            fx.deleteRequest = e.userId;
        }
        break;
    case FriendshipState::none:
        fx.noop = !local.friendRowExists && !local.requestRowExists;
        if (!fx.noop) {
            fx.deleteFriend = e.userId;
            fx.deleteRequest = e.userId;
        }
        break;
    }
    return fx;
}

}  // namespace kavru::sync
