#pragma once

// The capture of a screen, by its source id, through the display server:
// the whole monitor of that number (none for an id naming no monitor), with
// the sharing frame's ring painted over.

#include "core/rooms/client_room_link.h"
#include "platform/screen_share/screen_share.h"

#include <functional>

namespace kavru::rooms {

// `screens` is asked at each start (so nothing connects to the display
// server before a share).
ScreenSources systemScreenSources(std::function<screen_share::ScreenShare&()> screens);

}  // namespace kavru::rooms
