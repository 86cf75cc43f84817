/*
 * Draws the frame as a single X window and keeps it in place and on top, using its own connection
 * whose socket wakes the Qt event loop. Showing stores the request and places the window; later
 * monitor changes place it again from the stored values. Each placement or removal is also
 * published to the shared area, so the capture knows which pixels the ring covers. The window and
 * the display number are kept apart: a framed monitor that disappears leaves both set, while
 * hiding clears both.
 */
#include "platform/screen_share/x11_sharing_frame.h"

#include "platform/screen_share/screen_system.h"
#include "platform/screen_share/x11_screens.h"

#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

namespace kavru::screen_share {

namespace {

std::optional<Monitor> framedMonitor(Display* display, uint32_t number) {
    // The list is read from the server on each call, so the geometry is current.
    for (const Monitor& m : x11Monitors(display))
        if (m.number == number) return m;
    return std::nullopt;
}

}  // namespace

X11SharingFrame::X11SharingFrame(const QString& displayName, std::shared_ptr<SharingFrameArea> area, QObject* parent)
    : QObject(parent), area_(std::move(area)) {
    // Leaves the connection null, which the other methods test before they use X.
    if (sessionIsWayland(qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("WAYLAND_DISPLAY"))) return;
    const QByteArray name = displayName.toLocal8Bit();
    display_ = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!display_) return;
    int errorBase = 0;
    // The server assigns RandR's event numbers, so the base is kept for handleEvents to recognise
    // them.
    if (XRRQueryExtension(display_, &randrEventBase_, &errorBase)) {
        XRRSelectInput(display_, DefaultRootWindow(display_),
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    // Windows mapped or restacked later would cover the frame: it is raised
    // again over them.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    // Nothing else here sends the buffered requests, and without them the server would report no
    // events to wake the notifier.
    XFlush(display_);
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &X11SharingFrame::handleEvents);
}

X11SharingFrame::~X11SharingFrame() {
    // The notifier goes first, as it must not watch a socket that XCloseDisplay has closed.
    notifier_.reset();
    if (!display_) return;
    hide();
    XCloseDisplay(display_);
}

bool X11SharingFrame::show(const SharingFrameRequest& request) {
    const std::optional<Monitor> monitor = display_ ? framedMonitor(display_, request.display) : std::nullopt;
    if (!monitor) {
        // A request that fails also takes down a frame shown earlier, so false always means that
        // no frame is left.
        hide();
        return false;
    }
    // The window is created once and reused by later calls until hide() destroys it; the values
    // below are renewed on each call.
    if (!window_) {
        XSetWindowAttributes attributes{};
        // The window manager leaves such a window alone, so it gets no decoration and keeps the
        // position given here.
        attributes.override_redirect = True;
        const unsigned long pixel = 0;
        attributes.background_pixel = pixel;
        window_ =
            XCreateWindow(display_, DefaultRootWindow(display_), monitor->geometry.x(), monitor->geometry.y(),
                          unsigned(monitor->geometry.width()), unsigned(monitor->geometry.height()), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XStoreName(display_, window_, kSharingFrameTitle);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
        XChangeProperty(display_, window_, netName, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(kSharingFrameTitle), int(qstrlen(kSharingFrameTitle)));
        // Clicks pass through: the window takes no input anywhere.
        XShapeCombineRectangles(display_, window_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    }
    // Stored before place(), which reads the thickness; the number lets monitorsChanged() find the
    // monitor again.
    displayNumber_ = request.display;
    color_ = request.color;
    thickness_ = request.thickness;
    // The alpha byte is not used: the frame is always opaque.
    XSetWindowBackground(display_, window_, color_ & 0xFFFFFFu);
    place(monitor->geometry);
    return true;
}

void X11SharingFrame::place(const QRect& area) {
    XMoveResizeWindow(display_, window_, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()));
    XRectangle bands[4];
    // Shape rectangles are relative to the window, so the ring needs only the monitor's size, not
    // its position.
    const std::array<QRect, 4> ring = sharingFrameRing(area.size(), thickness_);
    for (std::size_t i = 0; i < ring.size(); ++i)
        bands[i] = XRectangle{short(ring[i].x()), short(ring[i].y()), static_cast<unsigned short>(ring[i].width()),
                              static_cast<unsigned short>(ring[i].height())};
    XShapeCombineRectangles(display_, window_, ShapeBounding, 0, 0, bands, 4, ShapeSet, Unsorted);
    // Also brings back a window that monitorsChanged() unmapped.
    XMapRaised(display_, window_);
    XClearWindow(display_, window_);
    XFlush(display_);
    // The top band's height is the thickness after rounding and clamping, so a requested 2.2 is
    // published as 3.
    publish(FrameRingPlace{area, ring[0].height()});
}

void X11SharingFrame::publish(std::optional<FrameRingPlace> place) {
    if (area_) area_->set(place);
}

void X11SharingFrame::hide() {
    displayNumber_.reset();
    // Published even when there is no window, so calling hide() again is harmless and the capture
    // stops painting over the ring.
    publish(std::nullopt);
    if (!display_ || !window_) return;
    XDestroyWindow(display_, window_);
    window_ = 0;
    XFlush(display_);
}

void X11SharingFrame::monitorsChanged() {
    if (!display_ || !window_ || !displayNumber_) return;
    if (const std::optional<Monitor> monitor = framedMonitor(display_, *displayNumber_)) {
        place(monitor->geometry);
    } else {
        // Unmapped rather than destroyed, with the number kept, so a later monitor change can show
        // the frame again.
        XUnmapWindow(display_, window_);
        XFlush(display_);
        publish(std::nullopt);
    }
}

void X11SharingFrame::handleEvents() {
    if (!display_) return;
    bool changed = false;
    bool covered = false;
    // Sends pending requests and waits for the server, which brings its events into the queue
    // without discarding them.
    XSync(display_, False);
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        // Xlib caches the screen's size and needs this call to update it after a change.
        XRRUpdateConfiguration(&event);
        // RRNotify is the last RandR event: with a base of 89, the types 89 and 90 count.
        if (event.type >= randrEventBase_ && event.type <= randrEventBase_ + RRNotify) changed = true;
        if (event.type == MapNotify && event.xmap.window != window_) covered = true;
        // The frame's own events are left out, since raising it produces one and would otherwise
        // cause another raise.
        if (event.type == ConfigureNotify && event.xconfigure.window != window_) covered = true;
    }
    // However many events were read, they lead to one reaction. A monitor change comes first
    // because placing the frame raises it as well.
    if (changed) {
        monitorsChanged();
    } else if (covered && window_ && displayNumber_) {
        XWindowAttributes attributes{};
        // A frame unmapped because its monitor is gone is not viewable and is left alone.
        if (XGetWindowAttributes(display_, window_, &attributes) && attributes.map_state == IsViewable) {
            XRaiseWindow(display_, window_);
            // Done by the server before this returns, not merely sent: a
            // client that looks at the stacking next sees the frame on top.
            XSync(display_, False);
            // Events the round trip brought in are read from the queue, not
            // the socket: handle them on the next turn of the loop.
            if (XPending(display_))
                QMetaObject::invokeMethod(this, &X11SharingFrame::handleEvents, Qt::QueuedConnection);
        }
    }
}

}  // namespace kavru::screen_share
