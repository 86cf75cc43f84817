// The X11 side of screen sharing on the virtual server the test program
// starts (one 1280 × 800 screen).
#include "platform/screen_share/screen_share.h"
#include "platform/screen_share/x11_screens.h"
#include "platform/screen_share/x11_sharing_frame.h"

#include <QCoreApplication>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

namespace kavru::screen_share {
namespace {

// Checks X11 screen capture and the sharing frame against a live X server, judging them from
// outside: windows are inspected over separate display connections, and captured frames are pulled
// out of a GStreamer pipeline. The tests share one server, so the monitors one of them adds are
// deleted before it ends. Frame tests show the frame first, then change the stacking or the
// monitors and pass the news on by calling handleEvents or monitorsChanged themselves. The last
// test joins both halves through a SharingFrameArea handed to the frame and to the ScreenShare,
// which keeps the ring out of the capture.
struct X11FrameLook {
    bool exists = false;
    bool mapped = false;
    bool overrideRedirect = false;
    QString title;
    QRect geometry;
    QList<QRect> bounding;
    // Starts at -1 for "not read", because 0 is a real answer: an empty input shape, through which
    // clicks pass.
    int inputRectangles = -1;
};

// Opens its own connection, so it reports what the server knows rather than what the frame object
// believes. For window 0 or a window that has been destroyed, the defaults come back with exists
// false.
X11FrameLook lookAtX11Frame(unsigned long window) {
    X11FrameLook look;
    Display* display = XOpenDisplay(nullptr);
    // Xlib's default handler ends the process on a protocol error. Swallowing the error lets
    // XGetWindowAttributes return 0 for a destroyed window instead. The handler is process-wide
    // and stays in place after this function returns.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attributes{};
    if (window && XGetWindowAttributes(display, window, &attributes)) {
        look.exists = true;
        // A window that is mapped under an unmapped parent (IsUnviewable) also counts as mapped
        // here.
        look.mapped = attributes.map_state != IsUnmapped;
        look.overrideRedirect = attributes.override_redirect;
        look.geometry = QRect(attributes.x, attributes.y, attributes.width, attributes.height);
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            look.title = QString::fromUtf8(name);
            XFree(name);
        }
        int count = 0;
        int ordering = 0;
        // The rectangles are relative to the window's own origin, not to the screen. Xlib
        // allocates the array and the caller frees it.
        if (XRectangle* r = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering)) {
            for (int i = 0; i < count; ++i) look.bounding << QRect(r[i].x, r[i].y, r[i].width, r[i].height);
            XFree(r);
        }
        // The count is written straight into the result, outside any null check, because an empty
        // input shape can come back as a null array with a count of 0.
        XRectangle* input = XShapeGetRectangles(display, window, ShapeInput, &look.inputRectangles, &ordering);
        if (input) XFree(input);
    }
    XCloseDisplay(display);
    return look;
}

TEST(X11ScreenShare, ListsAndPicturesTheMonitors) {
    X11Screens screens;
    ASSERT_TRUE(screens.canCapture());
    const QList<Monitor> monitors = screens.monitors();
    ASSERT_EQ(monitors.size(), 1);
    EXPECT_EQ(monitors.first().geometry, QRect(0, 0, 1280, 800));
    ScreenShare share(screens);
    // Monitor number 0 becomes the source id "0", while the label shown to people counts from 1.
    EXPECT_EQ(std::get<QList<ScreenSource>>(share.desktopSources(QVariantList{"screen"})),
              (QList<ScreenSource>{{"0", "Screen 1"}}));
    EXPECT_EQ(screens.picture(monitors.first()).size(), QSize(1280, 800));
    // The thumbnail is 16:9 although the screen is 16:10; scaling 1280 × 800 to a width of 320
    // would give a height of 200, not 180.
    EXPECT_EQ(QImage::fromData(std::get<QByteArray>(share.thumbnail("0")), "PNG").size(), QSize(320, 180));
}

TEST(X11ScreenShare, CaptureGivesFullFramesWithRisingTimestampsWhileStill) {
    X11Screens screens;
    ScreenShare share(screens);
    // No source is named, and the fractional rate of 30.5 has to come out as the whole number 30.
    const CapturePlan plan = std::get<CapturePlan>(share.planCapture(std::nullopt, 30.5));
    EXPECT_EQ(plan.frameRate, 30);
    GstElement* bin = makeScreenCaptureBin(plan);
    ASSERT_NE(bin, nullptr);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    // With sync off, the sink hands buffers over as they arrive instead of waiting for their
    // presentation time.
    g_object_set(sink, "sync", FALSE, nullptr);
    // The pipeline takes ownership of the elements, so the single unref at the end releases them
    // too.
    gst_bin_add_many(GST_BIN(pipeline), bin, sink, nullptr);
    ASSERT_TRUE(gst_element_link(bin, sink));
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstClockTime previous = GST_CLOCK_TIME_NONE;
    // The screen does not change: frames keep coming all the same.
    for (int i = 0; i < 4; ++i) {
        GstSample* sample = nullptr;
        // Blocks until a frame arrives; null means the stream ended or stopped. The sample belongs
        // to the caller.
        g_signal_emit_by_name(sink, "pull-sample", &sample);
        ASSERT_NE(sample, nullptr) << i;
        // The structure is borrowed from the sample's caps, so it must be read before the sample
        // is released.
        GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        int width = 0;
        int height = 0;
        gst_structure_get_int(caps, "width", &width);
        gst_structure_get_int(caps, "height", &height);
        EXPECT_EQ(QSize(width, height), QSize(1280, 800));
        const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
        // GST_CLOCK_TIME_NONE is the largest 64-bit value, so no first timestamp could be greater
        // than it; the comparison starts with the second frame.
        if (previous != GST_CLOCK_TIME_NONE) {
            EXPECT_GT(pts, previous);
        }
        previous = pts;
        gst_sample_unref(sample);
    }
    // GStreamer elements must be back in the NULL state before their last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

TEST(X11ScreenShare, FrameRingsTheMonitorAndLetsClicksThrough) {
    X11SharingFrame frame;
    // There is no monitor 7, so show refuses and leaves no window behind.
    EXPECT_FALSE(frame.show(SharingFrameRequest{7}));
    EXPECT_EQ(frame.window(), 0u);

    ASSERT_TRUE(frame.show(SharingFrameRequest{0}));
    const unsigned long window = frame.window();
    X11FrameLook look = lookAtX11Frame(window);
    EXPECT_TRUE(look.mapped);
    EXPECT_TRUE(look.overrideRedirect);
    EXPECT_EQ(look.title, QString::fromLatin1(kSharingFrameTitle));
    EXPECT_EQ(look.geometry, QRect(0, 0, 1280, 800));
    EXPECT_EQ(look.inputRectangles, 0);
    QRegion ring;
    for (const QRect& r : look.bounding) ring += r;
    // The default ring is 3 pixels thick: the hole starts at (3, 3) and measures 1280 − 6 = 1274
    // by 800 − 6 = 794. Comparing regions makes the way the ring is cut into rectangles
    // irrelevant.
    EXPECT_EQ(ring, QRegion(0, 0, 1280, 800).subtracted(QRegion(3, 3, 1274, 794)));

    // A second show moves the same window; a display that is not there
    // takes the frame away.
    ASSERT_TRUE(frame.show(SharingFrameRequest{0, 0xFF00FF00, 6}));
    EXPECT_EQ(frame.window(), window);
    EXPECT_FALSE(frame.show(SharingFrameRequest{1}));
    // A show that fails destroys the earlier window rather than just unmapping it.
    EXPECT_FALSE(lookAtX11Frame(window).exists);
    frame.hide();
    EXPECT_EQ(frame.window(), 0u);
}

// XQueryTree lists the children from bottom to top, so the last entry is the topmost window. With
// no children the answer is false.
bool x11FrameIsTopmost(Display* display, unsigned long window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    const bool top = count > 0 && children[count - 1] == window;
    if (children) XFree(children);
    return top;
}

TEST(X11ScreenShare, FrameStaysAboveWindowsMappedLater) {
    X11SharingFrame frame;
    ASSERT_TRUE(frame.show(SharingFrameRequest{0}));
    Display* display = XOpenDisplay(nullptr);
    XSetWindowAttributes attributes{};
    // Override-redirect keeps any window manager from intercepting the mapping or restacking the
    // window.
    attributes.override_redirect = True;
    const Window other = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, other);
    XSync(display, False);
    // Proves that the other window really covers the frame first; otherwise the check after
    // handleEvents would prove nothing.
    EXPECT_FALSE(x11FrameIsTopmost(display, frame.window()));
    // The frame goes back on top only when it processes its pending X events, which the test
    // triggers directly.
    frame.handleEvents();
    XSync(display, False);
    EXPECT_TRUE(x11FrameIsTopmost(display, frame.window()));
    XDestroyWindow(display, other);
    XCloseDisplay(display);
}

TEST(X11ScreenShare, FrameFollowsTheMonitors) {
    X11SharingFrame frame;
    Display* display = XOpenDisplay(nullptr);
    const Window root = DefaultRootWindow(display);
    // Split the screen into two monitors; the frame goes to the second.
    XRRMonitorInfo* left = XRRAllocateMonitor(display, 0);
    left->name = XInternAtom(display, "KAVRU-LEFT", False);
    left->primary = True;
    left->x = 0;
    left->y = 0;
    left->width = 640;
    left->height = 800;
    XRRMonitorInfo* right = XRRAllocateMonitor(display, 0);
    right->name = XInternAtom(display, "KAVRU-RIGHT", False);
    right->x = 640;
    right->y = 0;
    right->width = 640;
    right->height = 800;
    XRRSetMonitor(display, root, left);
    XRRSetMonitor(display, root, right);
    XSync(display, False);

    X11Screens screens;
    const QList<ScreenSource> sources = screenSources(screens.monitors());
    ASSERT_GE(sources.size(), 2);
    uint32_t rightNumber = 0;
    // The number is looked up by geometry, since the order in which the server lists monitors is
    // not assumed.
    for (const Monitor& m : screens.monitors())
        if (m.geometry == QRect(640, 0, 640, 800)) rightNumber = m.number;
    ASSERT_TRUE(frame.show(SharingFrameRequest{rightNumber}));
    EXPECT_EQ(lookAtX11Frame(frame.window()).geometry, QRect(640, 0, 640, 800));

    // Back to the one monitor of the screen: the second one is gone.
    XRRDeleteMonitor(display, root, right->name);
    XRRDeleteMonitor(display, root, left->name);
    XSync(display, False);
    // When its monitor disappears the frame keeps its window and only unmaps it, so the same
    // request can take effect again once the monitor returns. This differs from a failed show,
    // which destroys the window.
    frame.monitorsChanged();
    const X11FrameLook gone = lookAtX11Frame(frame.window());
    EXPECT_TRUE(gone.exists);
    EXPECT_FALSE(gone.mapped);

    XRRSetMonitor(display, root, left);
    XRRSetMonitor(display, root, right);
    XSync(display, False);
    frame.monitorsChanged();
    const X11FrameLook back = lookAtX11Frame(frame.window());
    EXPECT_TRUE(back.mapped);
    EXPECT_EQ(back.geometry, QRect(640, 0, 640, 800));

    frame.hide();
    // Monitors are server state and outlive this connection; left in place, they would break tests
    // that expect a single 1280 × 800 monitor.
    XRRDeleteMonitor(display, root, right->name);
    XRRDeleteMonitor(display, root, left->name);
    XRRFreeMonitors(left);
    XRRFreeMonitors(right);
    XCloseDisplay(display);
}

// The first picture of a capture, as BGRx.
QImage firstX11CapturedPicture(const CapturePlan& plan) {
    GstElement* bin = makeScreenCaptureBin(plan);
    if (!bin) return {};
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    // BGRx bytes match the memory layout of QImage::Format_RGB32 on little-endian machines, so no
    // conversion is needed later.
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
    g_object_set(sink, "sync", FALSE, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(pipeline), bin, convert, sink, nullptr);
    gst_element_link_many(bin, convert, sink, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    QImage picture;
    if (sample) {
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // This QImage only wraps the mapped buffer, so copy() must take the pixels before the
            // unmap. It also relies on the frame being exactly the size of the plan's area, at
            // four bytes per pixel.
            picture = QImage(map.data, plan.area.width(), plan.area.height(), QImage::Format_RGB32).copy();
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return picture;
}

TEST(X11ScreenShare, CaptureDoesNotShowTheSharingFrame) {
    const auto area = std::make_shared<SharingFrameArea>();
    X11SharingFrame frame(QString(), area);
    ASSERT_TRUE(frame.show(SharingFrameRequest{0, 0xFF00FF00, 8}));
    EXPECT_EQ(area->get(), (FrameRingPlace{QRect(0, 0, 1280, 800), 8}));
    X11Screens screens;
    // The server's own picture has the ring; the capture's has not.
    EXPECT_EQ(screens.picture(screens.monitors().first()).pixel(2, 400), qRgb(0, 255, 0));
    // The control case: without the shared area the ring does appear in the capture, so its
    // absence below is due to the area.
    const CapturePlan bare = std::get<CapturePlan>(ScreenShare(screens).planCapture(std::nullopt, 30));
    EXPECT_GT(qGreen(firstX11CapturedPicture(bare).pixel(2, 400)), 200);
    const CapturePlan plan = std::get<CapturePlan>(ScreenShare(screens, area).planCapture(std::nullopt, 30));
    const QImage picture = firstX11CapturedPicture(plan);
    ASSERT_EQ(picture.size(), QSize(1280, 800));
    // One point in the left, top, right and bottom band of the 8-pixel ring, plus a corner. The
    // right band, for example, covers x from 1272 to 1279. The root window is black, so low green
    // means the ring is gone.
    for (const QPoint p : {QPoint(2, 400), QPoint(640, 3), QPoint(1277, 400), QPoint(640, 797), QPoint(0, 0)})
        EXPECT_LT(qGreen(picture.pixel(p)), 50) << p.x() << "," << p.y();
    frame.hide();
    EXPECT_FALSE(area->get());
}

}  // namespace
}  // namespace kavru::screen_share
