#pragma once

// Where the server screens go: the router in the program, a fake in tests.

#include "features/servers/server_route_args.h"

#include <QString>

namespace kavru::servers {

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
};

// "/servers/join/" and the code encoded as a URI component.
QString joinServerLocation(const QString& code);

}  // namespace kavru::servers
