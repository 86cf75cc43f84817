/*
 * Builds a GStreamer bin that captures one area of an X11 screen at a set frame rate and converts
 * the pictures for whatever is linked to its "src" pad. Two buffer probes work on the frames in
 * passing: one at the source paints over the sharing frame, one at the converter's output adjusts
 * timestamps. Each probe owns its state, which is deleted with it.
 */
#include "platform/screen_share/screen_share.h"

#include <gst/gst.h>

#include <memory>

namespace kavru::screen_share {

namespace {

// The last timestamp handed on, per bin; freed with the probe.
struct ScreenStampState {
    std::optional<int64_t> lastNs;
};

GstPadProbeReturn keepScreenStampsIncreasing(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* state = static_cast<ScreenStampState*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // A buffer without a timestamp passes unchanged and leaves lastNs as it was.
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
    const int64_t stamp = nextFrameTimestampNs(state->lastNs, int64_t(GST_BUFFER_PTS(buffer)));
    if (stamp != int64_t(GST_BUFFER_PTS(buffer))) {
        // This call takes over the old buffer and may return a copy, so the probe info must be
        // pointed at the result.
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = GstClockTime(stamp);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    state->lastNs = stamp;
    return GST_PAD_PROBE_OK;
}

// The capture's area and the frame to paint over, per bin.
struct ScreenRingState {
    QRect captured;
    std::shared_ptr<const SharingFrameArea> frameArea;
};

GstPadProbeReturn paintOverScreenRing(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* state = static_cast<ScreenRingState*>(data);
    const std::optional<FrameRingPlace> ring = state->frameArea->get();
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // Checked before the buffer is made writable, which may copy a whole picture for a ring that
    // lies elsewhere.
    if (!ring || !buffer || !state->captured.contains(ring->area)) return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    // Stored before mapping, so that the early return below still passes on a valid buffer.
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) return GST_PAD_PROBE_OK;
    // The server's pictures are 4 bytes a pixel, rows one after another.
    const int bytesPerLine = int(map.size / std::size_t(state->captured.height()));
    // For a 1920x1080 area, 8294400 mapped bytes give 7680 a row, just 1920 * 4. A shorter row
    // could not hold 4 bytes a pixel, and painting would write past it, so such a picture stays as
    // it is.
    if (bytesPerLine >= state->captured.width() * 4) paintOverFrameRing(map.data, bytesPerLine, state->captured, *ring);
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

}  // namespace

GstElement* makeScreenCaptureBin(const CapturePlan& plan) {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    if (plan.area.isEmpty()) return nullptr;
    GstElement* source = gst_element_factory_make("ximagesrc", nullptr);
    GstElement* rate = gst_element_factory_make("capsfilter", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    if (!source || !rate || !convert) {
        // New elements carry a floating reference; sinking it first makes the unref free them.
        for (GstElement* e : {source, rate, convert})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        return nullptr;
    }
    const QByteArray display = plan.displayName.toUtf8();
    // Every frame is read whole through shared memory: with damage off a
    // still screen keeps giving its last image at the full rate.
    g_object_set(source, "display-name", display.constData(), "use-damage", FALSE, "show-pointer", TRUE, "startx",
                 guint(plan.area.left()), "starty", guint(plan.area.top()), "endx", guint(plan.area.right()), "endy",
                 guint(plan.area.bottom()), nullptr);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, plan.frameRate, 1, nullptr);
    g_object_set(rate, "caps", caps, nullptr);
    gst_caps_unref(caps);

    GstElement* bin = gst_bin_new("screen-capture");
    // The bin takes over the three elements' floating references, so they are not released
    // separately.
    gst_bin_add_many(GST_BIN(bin), source, rate, convert, nullptr);
    gst_element_link_many(source, rate, convert, nullptr);
    // The probe sits before the converter, where pixels still have the 4-byte layout the painting
    // relies on.
    if (plan.frameArea) {
        GstPad* raw = gst_element_get_static_pad(source, "src");
        gst_pad_add_probe(raw, GST_PAD_PROBE_TYPE_BUFFER, paintOverScreenRing,
                          new ScreenRingState{plan.area, plan.frameArea},
                          [](gpointer data) { delete static_cast<ScreenRingState*>(data); });
        gst_object_unref(raw);
    }
    GstPad* out = gst_element_get_static_pad(convert, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, keepScreenStampsIncreasing, new ScreenStampState,
                      [](gpointer data) { delete static_cast<ScreenStampState*>(data); });
    // The ghost pad keeps its own hold on the converter's pad, so the local reference can go.
    gst_element_add_pad(bin, gst_ghost_pad_new("src", out));
    gst_object_unref(out);
    return bin;
}

}  // namespace kavru::screen_share
