#pragma once

namespace kavru {
class ServiceRegistry;
}

namespace kavru::auth {

// Registers the session's own services: the admitter, the eraser, the
// maker-approval cache, the held links and the session controller (also as
// `session::AuthSession`). The controller opens the signed-in scope from the
// parts the areas added to `session::SessionParts`, and takes the
// notification, ring, prekey and lifecycle faces by type; the held links
// open through the registry's `LinkNavigator`.
void registerAuth(ServiceRegistry& registry);

}  // namespace kavru::auth
