#pragma once

// What an open secret channel needs of the program beyond the database and
// the thread: the server's roster (names and handles) and whether the
// channel is on screen. The adapters over the real services are in
// secret_channel_adapters.h; tests bind fakes.

#include "base/stream/subscription.h"
#include "core/network/server_api.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <vector>

namespace kavru::secret_channel {

// The server's members. Failures are thrown.
class SecretRoster {
public:
    virtual ~SecretRoster() = default;
    virtual QCoro::Task<std::vector<ServerMember>> members(QString serverId) = 0;
};

// Whether the channel is on screen (its page or the workspace's pane).
class SecretOnScreen {
public:
    virtual ~SecretOnScreen() = default;
    virtual bool viewing(const QString& channelId) const = 0;
    // A call after every change of what is on screen.
    virtual Subscription onChange(std::function<void()> listener) = 0;
};

}  // namespace kavru::secret_channel
