/*
 * Opens a camera as a GStreamer pipeline that feeds a VideoTrack, and takes it down again. open
 * makes the track first, because the sink needs its feed, then builds and starts the pipeline in
 * one job for the media thread. A failed or late start becomes CameraStartFailed; only after a
 * good start is the CameraPicture constructed. stop, which the destructor also calls, hands the
 * pipeline back to the media thread for release.
 */
#include "platform/media_room/camera_picture.h"

#include "platform/media_room/video_track_sink.h"

#include <gst/gst.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace kavru::media_room {

namespace {

// How long a camera may take to open before it counts as failed.
constexpr GstClockTime kCameraStartWait = 10 * GST_SECOND;

// The error a pipeline reported, or `fallback` when it reported none.
std::string cameraPipelineError(GstElement* pipeline, const char* fallback) {
    GstBus* bus = gst_element_get_bus(pipeline);
    // Popping does not wait, and other messages queued ahead of an error are discarded. The
    // message comes back owned, so it is released below once its text is copied.
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!message) return fallback;
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::string text = error && error->message ? error->message : fallback;
    g_clear_error(&error);
    gst_message_unref(message);
    return text;
}

}  // namespace

bool cameraRefusalText(const std::string& text) {
    std::string lower = text;
    // tolower needs a value in unsigned char's range, so bytes of UTF-8 text must not reach it as
    // negative chars. With the case folded, "NotAllowedError" matches "notallowed".
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    constexpr std::array<const char*, 4> kRefusalWords{"notallowed", "permission", "denied", "not allowed"};
    return std::any_of(kRefusalWords.begin(), kRefusalWords.end(),
                       [&](const char* word) { return lower.find(word) != std::string::npos; });
}

CameraSourceMaker v4l2CameraSource() {
    return [](const QString& deviceId) {
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
        GstElement* source = gst_element_factory_make("v4l2src", nullptr);
        if (!source) throw CameraStartFailed("the GStreamer element v4l2src is missing", false);
        if (!deviceId.isEmpty()) g_object_set(source, "device", deviceId.toUtf8().constData(), nullptr);
        return source;
    };
}

struct CameraPicture::Pipeline {
    GstElement* pipeline = nullptr;
    ~Pipeline() {
        if (!pipeline) return;
        // GStreamer requires an element to be in the NULL state before its last reference goes, so
        // this order is fixed.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
};

QCoro::Task<std::unique_ptr<CameraPicture>> CameraPicture::open(MediaThread& thread, CameraSourceMaker source,
                                                                QString deviceId) {
    auto track = std::make_unique<VideoTrack>();
    std::function<std::shared_ptr<Pipeline>()> starting = [feed = track->feed(), source = std::move(source),
                                                           deviceId]() -> std::shared_ptr<Pipeline> {
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
        auto held = std::make_shared<Pipeline>();
        held->pipeline = gst_pipeline_new(nullptr);
        GstElement* camera = source(deviceId);
        GstElement* sink = makeVideoTrackSink(feed);
        // The bin takes over both elements, so a throw below frees them through the Pipeline's
        // destructor.
        gst_bin_add_many(GST_BIN(held->pipeline), camera, sink, nullptr);
        if (!gst_element_link(camera, sink)) throw CameraStartFailed("the camera's picture cannot be shown", false);
        GstStateChangeReturn change = gst_element_set_state(held->pipeline, GST_STATE_PLAYING);
        if (change == GST_STATE_CHANGE_ASYNC)
            change = gst_element_get_state(held->pipeline, nullptr, nullptr, kCameraStartWait);
        // A live source answers NO_PREROLL, which counts as started. ASYNC here means the wait ran
        // out; with no error on the bus the fallback text is used, which holds no refusal word, so
        // refused() is false.
        if (change == GST_STATE_CHANGE_FAILURE || change == GST_STATE_CHANGE_ASYNC) {
            const std::string why = cameraPipelineError(held->pipeline, "the camera would not start");
            throw CameraStartFailed(why, cameraRefusalText(why));
        }
        return held;
    };
    auto running = thread.run<std::shared_ptr<Pipeline>>(std::move(starting));
    std::shared_ptr<Pipeline> started = co_await std::move(running);
    co_return std::unique_ptr<CameraPicture>(new CameraPicture(thread, std::move(track), std::move(started)));
}

CameraPicture::CameraPicture(MediaThread& thread, std::unique_ptr<VideoTrack> track, std::shared_ptr<Pipeline> pipeline)
    : thread_(thread), track_(std::move(track)), pipeline_(std::move(pipeline)) {}

CameraPicture::~CameraPicture() {
    stop();
}

void CameraPicture::stop() {
    if (stopped_) return;
    // Makes the destructor's call after an explicit stop do nothing, as pipeline_ has been moved
    // away by then.
    stopped_ = true;
    thread_.post([pipeline = std::move(pipeline_)]() mutable { pipeline.reset(); });
}

}  // namespace kavru::media_room
