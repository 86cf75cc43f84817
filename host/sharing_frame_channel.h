#pragma once

// The host side of "mavrel/sharing_frame": the application sends "show"
// with the display being shared (and optionally the frame's colour and
// thickness) and "hide" when the share ends.

#include "base/channels/method_codec.h"
#include "host/registration.h"
#include "platform/screen_share/frame_area.h"
#include "platform/screen_share/sharing_frame.h"

#include <QVariant>

#include <memory>

namespace kavru::host {

inline constexpr const char* kSharingFrameChannel = "mavrel/sharing_frame";

// Answers one call; other methods throw ChannelNotImplemented.
QVariant handleSharingFrameCall(screen_share::SharingFrame& frame, const MethodCall& call);

// Where the frame is drawn, for the screen capture to paint it over: one
// for the process.
std::shared_ptr<screen_share::SharingFrameArea> sharingFrameArea();

// Opens the channel and the frame's display connection for the life of the
// process.
void registerSharingFrameChannel(const Registrar& registrar);

}  // namespace kavru::host
