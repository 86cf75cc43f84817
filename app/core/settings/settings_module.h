#pragma once

#include <QString>

#include <functional>

namespace kavru {

class ServiceRegistry;

// The session's keychain items, composer drafts and every preference service
// that needs nothing above this layer. `apiBaseUrl` gives the service address
// in force (recorded with the session's tokens).
void registerSettings(ServiceRegistry& registry, std::function<QString()> apiBaseUrl);

}  // namespace kavru
