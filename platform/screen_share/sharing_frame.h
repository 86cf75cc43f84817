// The coloured frame along the edges of the screen being shared, so the
// user sees what the others see.
#pragma once

#include "platform/screen_share/screen_rules.h"

namespace kavru::screen_share {

class SharingFrame {
public:
    virtual ~SharingFrame() = default;
    // Frames the display of the request; false (and nothing framed) when no
    // such display is connected.
    virtual bool show(const SharingFrameRequest& request) = 0;
    virtual void hide() = 0;
};

inline constexpr const char* kSharingFrameTitle = "Kavru Sharing frame";

}  // namespace kavru::screen_share
