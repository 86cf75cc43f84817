#pragma once

// The call engine's shortcuts: the window's keys and pointer, the host's
// desktop-wide watch, push-to-talk and the mute and deafen toggles with
// their tones.

struct KavruMessenger;

namespace kavru {
class ServiceRegistry;
}  // namespace kavru

namespace kavru::calls {

// `host` is the host's messenger (none: composed without a host, so no
// shortcut is watched outside the window).
void registerCallShortcuts(ServiceRegistry& registry, const KavruMessenger* host);

}  // namespace kavru::calls
