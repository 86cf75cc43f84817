#pragma once

// The call and voice-room engine: the noise-suppression engine's client, the
// high model's preparation and the levels service over them, the call tones
// and the audio devices.

struct KavruMessenger;

namespace kavru {
class ServiceRegistry;
}  // namespace kavru

namespace kavru::calls {

// Registers the area's services; `host` is the host's messenger (none:
// composed without a host, so the engine answers as with no native side).
void registerCalls(ServiceRegistry& registry, const KavruMessenger* host);

}  // namespace kavru::calls
