#include "platform/media_room/video_track_sink.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace kavru::media_room {

namespace {

GstElement* makeTrackSinkElement(const char* factory) {
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e) throw std::runtime_error(std::string("cannot make the GStreamer element ") + factory);
    return e;
}

// One frame copied out of its buffer: 32-bit RGB with the pixel bytes B, G,
// R, x in memory, which is QImage's RGB32 on this (little-endian) machine.
QImage trackFrameOf(GstSample* sample) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return {};
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) return {};
    const int width = GST_VIDEO_FRAME_WIDTH(&frame);
    const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
    QImage image(width, height, QImage::Format_RGB32);
    const auto* pixels = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    if (!image.isNull()) {
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), pixels + static_cast<std::ptrdiff_t>(y) * stride,
                        static_cast<std::size_t>(width) * 4);
    }
    gst_video_frame_unmap(&frame);
    return image;
}

}  // namespace

GstElement* makeVideoTrackSink(std::shared_ptr<VideoFrameFeed> feed) {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* convert = makeTrackSinkElement("videoconvert");
    GstElement* sink = makeTrackSinkElement("appsink");
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
    // The newest frame only, shown as it comes (a live picture has no clock
    // to keep up with here).
    g_object_set(sink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", FALSE, "emit-signals", FALSE, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(bin), convert, sink, nullptr);
    gst_element_link(convert, sink);
    GstPad* target = gst_element_get_static_pad(convert, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", target));
    gst_object_unref(target);

    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        if (!sample) return GST_FLOW_OK;
        QImage image = trackFrameOf(sample);
        gst_sample_unref(sample);
        if (!image.isNull()) static_cast<std::shared_ptr<VideoFrameFeed>*>(data)->get()->offer(std::move(image));
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<VideoFrameFeed>(std::move(feed)),
                               [](gpointer data) { delete static_cast<std::shared_ptr<VideoFrameFeed>*>(data); });
    return bin;
}

}  // namespace kavru::media_room
