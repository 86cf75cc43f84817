#pragma once

// The main window as the application drives it. Linux has no window manager
// service an application can talk to, so this is our own small layer over
// the toolkit's window: what the window is (focused, minimised, visible,
// maximised, full screen), its client-area bounds, a few commands, its
// events, the displays, and the application lifecycle derived from the
// window (active: resumed; visible but inactive: inactive; minimised or
// hidden: hidden; the last window closing: detached; never paused).

#include "base/stream/subscription.h"

#include <QRectF>
#include <QSizeF>

#include <functional>
#include <vector>

namespace kavru {

enum class LifecycleState { resumed, inactive, hidden, paused, detached };

// What the window is, as the lifecycle reads it.
struct WindowFacts {
    // The program's last window has closed.
    bool lastClosed = false;
    bool visible = false;
    bool minimized = false;
    // The window has the focus.
    bool active = false;
};

// The lifecycle the window shows: the last window closing detaches the
// application; a minimised or hidden window is hidden; a visible one is
// resumed while it has the focus, else inactive. Never paused: the desktop
// does not pause applications.
LifecycleState lifecycleOf(const WindowFacts& window);

// Window events; each has an empty default.
class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void onWindowFocus() {}
    virtual void onWindowMoved() {}
    virtual void onWindowResized() {}
    virtual void onWindowMaximize() {}
    virtual void onWindowUnmaximize() {}
    virtual void onWindowLeaveFullScreen() {}
};

class WindowManager {
public:
    virtual ~WindowManager() = default;

    virtual bool isFocused() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool on) = 0;
    virtual void maximize() = 0;
    // Brings the window to the front and gives it the focus.
    virtual void raise() = 0;
    virtual void setMinimumSize(QSizeF size) = 0;

    // The client area (without the frame the desktop draws), in logical
    // pixels of the desktop. Reading and writing the same rectangle keeps a
    // restored window from creeping by its title bar.
    virtual QRectF bounds() const = 0;
    virtual void setBounds(const QRectF& bounds) = 0;
    // False where the desktop decides where windows go (Wayland): only the
    // size of the bounds is applied.
    virtual bool placesWindows() const = 0;

    // Every display's available area (without panels and docks).
    virtual std::vector<QRectF> displays() const = 0;

    // The listener stays registered until removed; it must outlive that.
    virtual void addListener(WindowListener* listener) = 0;
    virtual void removeListener(WindowListener* listener) = 0;

    // The lifecycle as the window shows it now, and every change after.
    virtual LifecycleState lifecycleState() const = 0;
    virtual Subscription onLifecycleState(std::function<void(LifecycleState)> listener) = 0;
};

}  // namespace kavru
