#pragma once

// What the server list and the join flow ask of the service and of the
// stores that keep server data on the device.

#include "core/network/invite_api.h"
#include "core/network/server_api.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace kavru::community {

class ApiSecretNoticePorts;

// The service's servers of the signed-in user.
class ServerDirectory {
public:
    virtual ~ServerDirectory() = default;
    virtual QCoro::Task<std::vector<ServerSummary>> listServers() = 0;
    virtual QCoro::Task<ServerSummary> createServer(QString name) = 0;
    virtual QCoro::Task<void> leaveServer(QString serverId) = 0;
    virtual QCoro::Task<void> deleteServer(QString serverId) = 0;
};

// Secret channels kept on the device.
class SecretServerData {
public:
    virtual ~SecretServerData() = default;
    // Clears the local secret channels of every server not among `serverIds`.
    virtual QCoro::Task<void> clearServersOutside(QSet<QString> serverIds) = 0;
};

// The pictures of servers.
class ServerPictures {
public:
    virtual ~ServerPictures() = default;
    // Records each server's picture stamp ("icon"; none for no picture).
    virtual QCoro::Task<void> record(std::map<QString, std::optional<QString>> icons) = 0;
    // Evicts the cached pictures of every server not among `keep`.
    virtual QCoro::Task<void> prune(QSet<QString> keep) = 0;
};

// Invite codes of servers.
class ServerInvites {
public:
    virtual ~ServerInvites() = default;
    // Both throw InvalidInviteCode, asking nothing, for a text that is no code.
    virtual QCoro::Task<ServerInvitePreview> preview(QString typedCode) = 0;
    virtual QCoro::Task<ServerJoinResult> redeem(QString typedCode) = 0;
};

// Whether the user is in a server.
class ServerMembership {
public:
    virtual ~ServerMembership() = default;
    // The openable server with that id, or none.
    virtual QCoro::Task<std::optional<ServerSummary>> memberOf(QString serverId) = 0;
};

// Creating a server; the list is read again once the service answered.
class ServerCreation {
public:
    virtual ~ServerCreation() = default;
    // A refusal reaches the caller.
    virtual QCoro::Task<ServerSummary> createServer(QString name) = 0;
};

// What the server list's screens ask of the list.
class ServerListActions {
public:
    virtual ~ServerListActions() = default;
    virtual void load() = 0;
    // Completes when the list has been read again (also on failure).
    virtual QCoro::Task<void> refresh() = 0;
    virtual void leave(QString serverId) = 0;
    virtual void remove(QString serverId) = 0;
};

class ApiServerDirectory final : public ServerDirectory {
public:
    explicit ApiServerDirectory(ServerApi& api) : api_(api) {}
    QCoro::Task<std::vector<ServerSummary>> listServers() override;
    QCoro::Task<ServerSummary> createServer(QString name) override;
    QCoro::Task<void> leaveServer(QString serverId) override;
    QCoro::Task<void> deleteServer(QString serverId) override;

private:
    ServerApi& api_;
};

class NoticeSecretServerData final : public SecretServerData {
public:
    explicit NoticeSecretServerData(ApiSecretNoticePorts& ports) : ports_(ports) {}
    QCoro::Task<void> clearServersOutside(QSet<QString> serverIds) override;

private:
    ApiSecretNoticePorts& ports_;
};

class ApiServerInvites final : public ServerInvites {
public:
    explicit ApiServerInvites(ServerInviteApi& api) : api_(api) {}
    QCoro::Task<ServerInvitePreview> preview(QString typedCode) override;
    QCoro::Task<ServerJoinResult> redeem(QString typedCode) override;

private:
    ServerInviteApi& api_;
};

}  // namespace kavru::community
