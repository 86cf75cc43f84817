#pragma once

// The host side of "mavrel/push_to_talk": the desktop-wide watch of the
// application's global shortcuts (push-to-talk, mute, deafen). The
// application sends "watch", "unwatch", "permission" and
// "requestPermission"; the host calls back "pressed" and "released" with a
// binding's name.

#include "base/channels/method_codec.h"
#include "host/registration.h"
#include "platform/global_input/global_input_engine.h"

#include <QVariant>

namespace kavru::host {

inline constexpr const char* kPushToTalkChannel = "mavrel/push_to_talk";

// Answers one call; other methods throw ChannelNotImplemented.
QVariant handlePushToTalkCall(global_input::GlobalInputEngine& engine, const MethodCall& call);

// Opens the channel, the display connection and the release signals for
// the life of the process.
void registerPushToTalkChannel(const Registrar& registrar);

}  // namespace kavru::host
