// The display server as screen sharing sees it: whether screens can be
// captured at all, the monitors and a still picture of one.
#pragma once

#include "platform/screen_share/screen_rules.h"

#include <QImage>
#include <QList>
#include <QString>

namespace kavru::screen_share {

class ScreenSystem {
public:
    virtual ~ScreenSystem() = default;
    // False where this process cannot read the screen (a Wayland session).
    virtual bool canCapture() const = 0;
    virtual QList<Monitor> monitors() = 0;
    // The monitor's current picture at its full pixel size; null when it
    // cannot be read.
    virtual QImage picture(const Monitor& monitor) = 0;
    // The display the capture connects to (the X11 display name).
    virtual QString displayName() const = 0;
};

// True when the session is a Wayland one, read from the session's
// environment: XDG_SESSION_TYPE, else WAYLAND_DISPLAY.
bool sessionIsWayland(const QString& sessionType, const QString& waylandDisplay);

}  // namespace kavru::screen_share
