#pragma once

// Where the server screens go: the router in the program, a fake in tests.

#include "features/servers/server_route_args.h"

#include <QString>

#include <QCoroTask>

namespace kavru::servers {

// The report sheet about a whole server, opened over the window by the area
// that owns reports.
class ServerReports {
public:
    virtual ~ServerReports() = default;
    virtual bool reportOffered() const = 0;
    virtual void reportServer(const QString& serverName, const QString& serverId) = 0;
};

// A server's picture at the service, through the picture flow: pick, crop
// and upload, or remove. A refusal is shown by the flow; each answers
// whether the picture changed.
class ServerIcons {
public:
    virtual ~ServerIcons() = default;
    virtual QCoro::Task<bool> pickAndUpload(QString serverId) = 0;
    virtual QCoro::Task<bool> remove(QString serverId) = 0;
};

class ServersNavigator {
public:
    virtual ~ServersNavigator() = default;
    // "/servers/{id}" with the server's arguments.
    virtual void openServer(const ServerRouteArgs& args) = 0;
    // The compact forms: "/servers/join" (or "/servers/join/{code}") and
    // "/servers/create".
    virtual void pushJoinServer(const QString& code) = 0;
    virtual void pushCreateServer() = 0;
    virtual void back() = 0;
    // The server screen's ways out and on: "/servers" in place of the
    // stack, "/servers/{id}/members" and a channel over the server.
    virtual void goServerList() = 0;
    virtual void pushServerMembers(const ServerRouteArgs& args) = 0;
    // "/servers/{id}/invite" (the compact invite page) and
    // "/servers/{id}/roles".
    virtual void pushServerInvite(const ServerRouteArgs& args) = 0;
    virtual void pushServerRoles(const ServerRouteArgs& args) = 0;
    virtual void pushChannel(const ChannelPush& push) = 0;
    virtual QString topLocation() const = 0;
};

// "/servers/{id}/channels/{channelId}" with both ids encoded.
QString channelLocation(const QString& serverId, const QString& channelId);

// The channel id of a location "/servers/{serverId}/channels/{channelId}"
// with nothing after it, or empty.
QString openChannelIdOf(const QString& location, const QString& serverId);

// "/servers/join/" and the code encoded as a URI component.
QString joinServerLocation(const QString& code);

}  // namespace kavru::servers
