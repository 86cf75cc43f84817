#pragma once

// The call controller's area: the controller, its probe, the session the
// shell, the ringing notice and the call sounds follow, and the conversation
// screens' narrow controller.

namespace kavru {
class ServiceRegistry;
}  // namespace kavru

namespace kavru::calls {

// Registers the area. The call sounds and the ringing notice follow the
// controller from the composition on, so the signalling and room ports it
// takes must be registered before.
void registerCallController(ServiceRegistry& registry);

// The followers of the controller's sessions, made with the composition.
class CallFollowers;

}  // namespace kavru::calls
