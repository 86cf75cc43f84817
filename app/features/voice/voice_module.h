#pragma once

// The voice channels: the one controller of the user's voice-channel
// session (`VoiceChannelBloc`), its signalling bound to the realtime socket
// and the end-to-end encryption, and the toasts of moderator orders.

#include <functional>

struct KavruMessenger;

namespace kavru {
class DesignRuntime;
class ServiceRegistry;
class ToastMessenger;
}  // namespace kavru

namespace kavru::voice {

// The controller (made on first use over the media room's `ChannelRooms`,
// the `ShareRunners`, the call controller's `ActiveCallProbe` and the sync
// engine's voice occupants), its bindings and the voice side of the leave
// action; the bars the shell and the workspace place (`shell::VoiceFurniture`),
// whose device menus toast through `toasts`, asked when a bar is made; the
// share runners over the device's room, the sharing frame drawn by `host`.
void registerVoice(ServiceRegistry& registry, std::function<ToastMessenger&()> toasts,
                   const KavruMessenger* host = nullptr);

// The voice views' QML module ("Kavru.Voice"): the room view and its pieces.
void addVoiceQmlModule(ServiceRegistry& registry);

// The voice bar's, the return mark's and the audio controls' types (their
// facades are made by the screens that place them).
void registerVoiceBarQmlTypes();

}  // namespace kavru::voice
