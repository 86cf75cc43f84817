#pragma once

// What two preference services ask of the network layer, which lies above
// this one: NetworkStatus and UserApi implement these.

#include "core/settings/avatar_visibility.h"

#include <QCoroTask>

#include <optional>

namespace kavru {

// Whether the current network is unmetered (Wi-Fi or Ethernet); a failed
// check counts as metered.
class UnmeteredNetworkCheck {
public:
    virtual ~UnmeteredNetworkCheck() = default;
    virtual QCoro::Task<bool> isUnmetered() const = 0;
};

// The account settings the service keeps (PATCH "/v1/users/me/settings").
// Completes when the service accepted; throws when it refused or could not
// be reached.
class ProfileSettingsApi {
public:
    virtual ~ProfileSettingsApi() = default;
    virtual QCoro::Task<> updateSettings(std::optional<bool> appearOffline,
                                         std::optional<AvatarVisibility> avatarVisibility) const = 0;
};

}  // namespace kavru
