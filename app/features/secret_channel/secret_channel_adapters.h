#pragma once

// The secret channel's ports over the program's services: the server's
// members from the service, what is on screen from the notification router.

#include "features/secret_channel/secret_channel_ports.h"

namespace kavru {
class ServerApi;
}

namespace kavru::notification {
class NotificationRouter;
}

namespace kavru::secret_channel {

class ApiSecretRoster final : public SecretRoster {
public:
    explicit ApiSecretRoster(ServerApi& api) : api_(api) {}
    QCoro::Task<std::vector<ServerMember>> members(QString serverId) override;

private:
    ServerApi& api_;
};

class RouterSecretOnScreen final : public SecretOnScreen {
public:
    explicit RouterSecretOnScreen(notification::NotificationRouter& router) : router_(router) {}
    bool viewing(const QString& channelId) const override;
    Subscription onChange(std::function<void()> listener) override;

private:
    notification::NotificationRouter& router_;
};

}  // namespace kavru::secret_channel
