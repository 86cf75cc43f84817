#pragma once

// Device-list and friendship events: envelopes and the pure decisions the
// router applies.

#include "base/json/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace kavru::sync {

// ------------------------------------------------------------ device_changed

struct DeviceChangedEnvelope {
    QString userId;
    std::vector<int64_t> activeDevices;
    std::optional<QString> messageId;

    // Throws JsonReadError for a field of the wrong kind (a device list with
    // an element that is not an integer, a text field holding a number).
    static DeviceChangedEnvelope fromJson(const Json& payload);
};

struct DeviceChangedLocalState {
    std::optional<QString> ownUserId;
    bool sharesAnyScope = false;  // the user shares a conversation, group or secret channel
};

struct DeviceChangedEffects {
    QStringList forgetDevicesOf;
    std::optional<QString> acknowledge;
    bool isNoop() const { return forgetDevicesOf.isEmpty() && !acknowledge; }
    bool operator==(const DeviceChangedEffects&) const = default;
};

DeviceChangedEffects handleDeviceChanged(const DeviceChangedEnvelope& envelope, const DeviceChangedLocalState& local);

// -------------------------------------------------------- friendship_changed

enum class FriendshipState { pendingIncoming, pendingOutgoing, accepted, none };
enum class FriendRequestDirection { incoming, outgoing };
QString directionWire(FriendRequestDirection d);  // "in" / "out"
std::optional<FriendRequestDirection> directionFromWire(const QString& stored);

struct FriendshipChangedEnvelope {
    QString userId;
    FriendshipState state = FriendshipState::none;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> avatar;

    // None when the user id is missing or blank, or the state is unknown.
    static std::optional<FriendshipChangedEnvelope> fromJson(const Json& payload);
};

struct FriendshipChangedLocalState {
    bool friendRowExists = false;
    std::optional<QString> friendUsername;
    std::optional<QString> friendAvatarHash;
    bool requestRowExists = false;
    std::optional<FriendRequestDirection> requestDirection;  // none: no row, or a direction unknown
    std::optional<QString> requestUsername;
    std::optional<QString> requestAvatarHash;
};

struct FriendRowWrite {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> avatar;
    bool operator==(const FriendRowWrite&) const = default;
};
struct FriendRequestRowWrite {
    QString userId;
    FriendRequestDirection direction;
    std::optional<QString> username;
    std::optional<QString> avatar;
    bool operator==(const FriendRequestRowWrite&) const = default;
};

struct FriendshipChangedEffects {
    std::optional<FriendRowWrite> writeFriend;
    std::optional<QString> deleteFriend;
    std::optional<FriendRequestRowWrite> writeRequest;
    std::optional<QString> deleteRequest;
    bool noop = false;
    bool operator==(const FriendshipChangedEffects&) const = default;
};

FriendshipChangedEffects handleFriendshipChanged(const FriendshipChangedEnvelope& envelope,
                                                 const FriendshipChangedLocalState& local);

}  // namespace kavru::sync
