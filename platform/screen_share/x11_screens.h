// The X server's monitors (RandR) and their pictures, on a display
// connection of its own.
#pragma once

#include "platform/screen_share/screen_system.h"

typedef struct _XDisplay Display;

namespace kavru::screen_share {

class X11Screens final : public ScreenSystem {
public:
    // Connects to `displayName` (the session's display when empty). Nothing
    // can be captured without a connection or in a Wayland session.
    explicit X11Screens(const QString& displayName = {});
    ~X11Screens() override;
    X11Screens(const X11Screens&) = delete;
    X11Screens& operator=(const X11Screens&) = delete;

    bool canCapture() const override;
    QList<Monitor> monitors() override;
    QImage picture(const Monitor& monitor) override;
    QString displayName() const override { return name_; }

private:
    Display* display_ = nullptr;
    QString name_;
    bool wayland_ = false;
};

// The monitors of an X display connection.
QList<Monitor> x11Monitors(Display* display);

}  // namespace kavru::screen_share
