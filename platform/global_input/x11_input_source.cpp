/*
 * Opens a separate X connection, selects raw XInput events on the root window and passes them to
 * the engine. A socket notifier calls drain() when data arrives, and the state queries and
 * stopListening() call it too, so engine callbacks can run inside those calls. A null display
 * marks the source as unavailable, and the methods check for it before they use the connection.
 */
#include "platform/global_input/x11_input_source.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace kavru::global_input {
namespace {

// Either variable is enough: an X display under Wayland sees only the input meant for X programs,
// not the whole desktop's.
bool waylandSession() {
    const QByteArray type = qgetenv("XDG_SESSION_TYPE");
    return type == "wayland" || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

}  // namespace

// Owns the connection. The object itself exists even when no display could be opened, so x_ can be
// read without a null check.
struct X11InputSource::Display {
    ::Display* display = nullptr;
    int xiOpcode = 0;
    ~Display() {
        if (display) XCloseDisplay(display);
    }
};

X11InputSource::X11InputSource() : x_(std::make_unique<Display>()) {
    if (waylandSession()) return;
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    int event = 0;
    int error = 0;
    // We announce 2.1 and the call writes back what the server supports. From 2.1 on, raw events
    // arrive even while another program has grabbed the device.
    int major = 2;
    int minor = 1;
    if (!XQueryExtension(display, "XInputExtension", &x_->xiOpcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        XCloseDisplay(display);
        return;
    }
    // Stored only after both checks pass, so available() also means that raw events can be
    // selected.
    x_->display = display;
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
}

X11InputSource::~X11InputSource() {
    // The notifier watches the connection's socket, so it has to go before the connection is
    // closed.
    notifier_.reset();
}

bool X11InputSource::available() const {
    return x_->display != nullptr;
}

void X11InputSource::select(bool on) {
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    if (on) {
        XISetMask(bits.data(), XI_RawKeyPress);
        XISetMask(bits.data(), XI_RawKeyRelease);
        XISetMask(bits.data(), XI_RawButtonPress);
        XISetMask(bits.data(), XI_RawButtonRelease);
    }
    // Master devices only, so a press is not heard a second time from the physical device behind
    // them. An all-zero mask ends the selection.
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    XISelectEvents(x_->display, DefaultRootWindow(x_->display), &mask, 1);
    // The selection waits for no reply, so without the flush it could sit in Xlib's buffer.
    XFlush(x_->display);
}

bool X11InputSource::listen() {
    if (!available()) return false;
    select(true);
    return true;
}

void X11InputSource::stopListening() {
    if (!available()) return;
    select(false);
    drain();
}

bool X11InputSource::keyDownNow(uint32_t keycode) {
    if (!available() || keycode > 255) return false;
    std::array<char, 32> keys{};
    XQueryKeymap(x_->display, keys.data());
    // One bit per key code in 32 bytes: code 38 is bit 6 of byte 4.
    const bool down = (static_cast<unsigned char>(keys[keycode / 8]) >> (keycode % 8)) & 1;
    // While waiting for the reply Xlib may have read events off the socket into its own queue,
    // where the notifier would not see them.
    drain();
    return down;
}

bool X11InputSource::buttonDownNow(uint32_t button) {
    if (!available()) return false;
    int pointer = 0;
    if (!XIGetClientPointer(x_->display, None, &pointer)) return false;
    Window root = 0;
    Window child = 0;
    double rootX = 0;
    double rootY = 0;
    double winX = 0;
    double winY = 0;
    XIButtonState buttons{};
    XIModifierState modifiers{};
    XIGroupState group{};
    const Bool found = XIQueryPointer(x_->display, pointer, DefaultRootWindow(x_->display), &root, &child, &rootX,
                                      &rootY, &winX, &winY, &buttons, &modifiers, &group);
    bool down = false;
    // The mask is only mask_len bytes long. Button 8 is bit 0 of byte 1, button 9 is bit 1.
    if (found && buttons.mask && static_cast<int>(button / 8) < buttons.mask_len)
        down = (buttons.mask[button / 8] >> (button % 8)) & 1;
    // Xlib allocates the button mask and leaves freeing it to the caller.
    if (buttons.mask) XFree(buttons.mask);
    drain();
    return down;
}

void X11InputSource::drain() {
    if (!available()) return;
    while (XPending(x_->display) > 0) {
        XEvent event;
        XNextEvent(x_->display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != x_->xiOpcode) continue;
        if (!XGetEventData(x_->display, cookie)) continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        const auto detail = static_cast<uint32_t>(raw->detail);
        // Without an engine the events are still taken off the queue, but dropped.
        if (engine_) {
            switch (cookie->evtype) {
            case XI_RawKeyPress:
                engine_->keyEdge(detail, true);
                break;
            case XI_RawKeyRelease:
                engine_->keyEdge(detail, false);
                break;
            case XI_RawButtonPress:
                engine_->buttonEdge(detail, true);
                break;
            case XI_RawButtonRelease:
                engine_->buttonEdge(detail, false);
                break;
            default:
                break;
            }
        }
        // Pairs with the successful XGetEventData() above; raw points into this data and is
        // invalid afterwards.
        XFreeEventData(x_->display, cookie);
    }
}

}  // namespace kavru::global_input
