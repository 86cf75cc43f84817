#pragma once

// The secret channel's ports over the program's services: the server's
// members from the service, what is on screen from the notification router.

#include "features/secret_channel/secret_channel_ports.h"
#include "features/secret_channel/secret_forms_ports.h"

#include "base/async/lifetime.h"

namespace kavru {
class ServerApi;
}

namespace kavru::community {
class ApiSecretNoticePorts;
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

// The forms' service over the API, the session and the secret notices'
// ports (the channel-list refetch and the local clear).
class ApiSecretChannelService final : public SecretChannelService {
public:
    ApiSecretChannelService(ServerApi& api, community::ApiSecretNoticePorts& notices) : api_(api), notices_(notices) {}
    ~ApiSecretChannelService() override { lifetime_.end(); }

    QCoro::Task<std::optional<QString>> ownUserId() override;
    QCoro::Task<std::vector<ServerMember>> members(QString serverId) override;
    QCoro::Task<> create(QString serverId, QString name, QStringList readerIds) override;
    void refreshChannels(const QString& serverId) override;
    QCoro::Task<QStringList> addReaders(QString channelId, QStringList userIds) override;
    QCoro::Task<QStringList> removeReader(QString channelId, QString userId) override;
    QCoro::Task<> deleteChannel(QString channelId) override;
    QCoro::Task<> clearLocally(QString channelId) override;

private:
    ServerApi& api_;
    community::ApiSecretNoticePorts& notices_;
    Lifetime lifetime_;
};

}  // namespace kavru::secret_channel
