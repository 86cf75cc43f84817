#pragma once

namespace kavru {

class ServiceRegistry;

// The small session-side stores the network layer reports into: the refused
// refresh slot, the suspension and the required update.
void registerSession(ServiceRegistry& registry);

}  // namespace kavru
