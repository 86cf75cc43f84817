/*
 * Reads monitors and still pictures through an X connection that the object opens once and closes
 * at its end. In a Wayland session no connection is opened, and without one the list and the
 * pictures come back empty. Pictures are copied into memory Qt owns before the X image is freed.
 */
#include "platform/screen_share/x11_screens.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace kavru::screen_share {

X11Screens::X11Screens(const QString& displayName)
    : wayland_(sessionIsWayland(qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("WAYLAND_DISPLAY"))) {
    if (wayland_) return;
    const QByteArray name = displayName.toLocal8Bit();
    // A null name makes Xlib take the display from the environment. The name is then read back
    // from the connection, so displayName() gives the one really used.
    display_ = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (display_) name_ = QString::fromLocal8Bit(DisplayString(display_));
}

X11Screens::~X11Screens() {
    if (display_) XCloseDisplay(display_);
}

bool X11Screens::canCapture() const {
    return display_ != nullptr && !wayland_;
}

QList<Monitor> x11Monitors(Display* display) {
    QList<Monitor> monitors;
    if (!display) return monitors;
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    for (int i = 0; info && i < count; ++i)
        monitors << Monitor{uint32_t(i), QRect(info[i].x, info[i].y, info[i].width, info[i].height),
                            info[i].primary != 0};
    if (info) XRRFreeMonitors(info);
    return monitors;
}

QList<Monitor> X11Screens::monitors() {
    return canCapture() ? x11Monitors(display_) : QList<Monitor>{};
}

QImage X11Screens::picture(const Monitor& monitor) {
    if (!canCapture() || monitor.geometry.isEmpty()) return {};
    const QRect area = monitor.geometry;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x(), area.y(), unsigned(area.width()),
                              unsigned(area.height()), AllPlanes, ZPixmap);
    if (!image) return {};
    QImage copy;
    if (image->bits_per_pixel == 32) {
        // This QImage only borrows the X image's memory; the deep copy must exist before
        // XDestroyImage frees it.
        copy = QImage(reinterpret_cast<const uchar*>(image->data), image->width, image->height, image->bytes_per_line,
                      QImage::Format_RGB32)
                   .copy();
    } else {
        // Other pixel sizes are converted one pixel at a time, using the colour masks of the X
        // image.
        copy = QImage(image->width, image->height, QImage::Format_RGB32);
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const auto channel = [p](unsigned long mask) {
                    // With an empty mask the search for its lowest set bit below would find none.
                    if (!mask) return 0;
                    int shift = 0;
                    while (!((mask >> shift) & 1)) ++shift;
                    // Stretches the channel to 0..255. A red mask of 0xF800 gives shift 11 and max
                    // 31, so a raw 31 becomes 255 and a raw 15 becomes 15 * 255 / 31 = 123.
                    const unsigned long max = mask >> shift;
                    return int(((p & mask) >> shift) * 255 / max);
                };
                copy.setPixel(x, y,
                              qRgb(channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)));
            }
    }
    XDestroyImage(image);
    return copy;
}

}  // namespace kavru::screen_share
