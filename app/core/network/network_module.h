#pragma once

#include <QString>

namespace kavru {

class ServiceRegistry;

// The network layer's long-lived objects: the session's tokens as the
// clients read them, the HTTP client (named "api"), the one client every API
// class holds, and the realtime socket. `apiBaseUrl` is the service address.
void registerNetwork(ServiceRegistry& registry, QString apiBaseUrl);

}  // namespace kavru
