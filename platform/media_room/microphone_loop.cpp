/*
 * Runs a GStreamer pipeline that carries captured audio through a volume element into the speaker
 * playback and meters it on the way. The methods that touch the pipeline hand closures to the
 * media thread, and each closure shares ownership of the state, so the state outlives a job still
 * pending. Streaming threads reach the same state through two pad probes, which is why the level
 * and the arrival flag are atomic and the owner pointer sits behind a mutex. start() must have
 * built the pipeline before a volume change or a speaker move can take effect.
 */
#include "platform/media_room/microphone_loop.h"

#include "platform/media_room/audio_paths.h"

#include <gst/gst.h>

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>

namespace kavru::media_room {

namespace {

// RMS of 16-bit samples, 0 to 1.
double loopFrameLevel(const int16_t* samples, std::size_t count) {
    if (count == 0) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Maps the 16-bit range to -1 up to just below 1: samples that are all 16384 become 0.5
        // and give a level of 0.5.
        const double s = samples[i] / 32768.0;
        sum += s * s;
    }
    return std::clamp(std::sqrt(sum / static_cast<double>(count)), 0.0, 1.0);
}

}  // namespace

struct MicrophoneLoop::State {
    LoopInputMaker input;
    QString speaker;
    const std::string echoProbe = uniqueEchoProbeName();
    // Touched on the media thread only.
    GstElement* pipeline = nullptr;
    // Belongs to the pipeline once added to it, so the pointer holds only until stop().
    GstElement* volume = nullptr;
    GstElement* speakerPulse = nullptr;
    std::atomic<double> level{0};
    std::atomic<bool> arrived{false};
    std::mutex ownerMutex;
    QObject* owner = nullptr;  // on the owner's thread; null once the loop goes
    std::function<void()> onArrived;

    void build();
    void stop();
};

void MicrophoneLoop::State::build() {
    GstElement* source = input ? input() : nullptr;
    if (!source) throw std::runtime_error("no capture device opened");
    pipeline = gst_pipeline_new("microphone-loop");
    GstElement* playback = makeSpeakerPlayback(speaker, echoProbe.c_str());
    // No echo cancelling: what the loop plays is the microphone's own sound
    // a moment later, which the canceller takes for echo and wears away.
    GstElement* capture = makeMicrophoneCapture(source, CaptureProcessing::installed(), false, echoProbe.c_str());
    volume = gst_element_factory_make("volume", nullptr);
    if (!volume) throw std::runtime_error("cannot make the GStreamer element volume");
    gst_bin_add_many(GST_BIN(pipeline), capture, volume, playback, nullptr);
    if (!gst_element_link_many(capture, volume, playback, nullptr))
        throw std::runtime_error("the microphone loop does not link");
    speakerPulse = pulseElementOf(playback);
    // Played as it comes: waiting for each frame's capture time plus the
    // path's latency leaves the first seconds late and dropped.
    if (speakerPulse) g_object_set(speakerPulse, "sync", FALSE, nullptr);

    // The probe sits ahead of the volume element, so the level shows what was captured whatever
    // the playback volume is.
    GstPad* captured = gst_element_get_static_pad(volume, "sink");
    gst_pad_add_probe(
        captured, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* state = static_cast<State*>(data);
            GstMapInfo map;
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                state->level.store(
                    loopFrameLevel(reinterpret_cast<const int16_t*>(map.data), map.size / sizeof(int16_t)));
                gst_buffer_unmap(buffer, &map);
            }
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
    gst_object_unref(captured);

    GstPad* played = gst_element_get_static_pad(playback, "sink");
    gst_pad_add_probe(
        played, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            auto* state = static_cast<State*>(data);
            if (state->arrived.exchange(true)) return GST_PAD_PROBE_REMOVE;
            // Holding the mutex keeps the destructor from deleting the owner between this check
            // and the queued call.
            std::lock_guard lock(state->ownerMutex);
            if (state->owner && state->onArrived)
                QMetaObject::invokeMethod(state->owner, state->onArrived, Qt::QueuedConnection);
            return GST_PAD_PROBE_REMOVE;
        },
        this, nullptr);
    gst_object_unref(played);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw std::runtime_error("the microphone or the speaker would not open");
}

void MicrophoneLoop::State::stop() {
    // Nothing is built before start(), and a failed start has already stopped, so the destructor's
    // call may find no pipeline.
    if (!pipeline) return;
    // The NULL state ends the streaming, so the probes no longer use the state once the pipeline
    // is released.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    pipeline = volume = speakerPulse = nullptr;
}

MicrophoneLoop::MicrophoneLoop(MediaThread& thread, LoopInputMaker input, QString speaker,
                               std::function<void()> arrived)
    : thread_(thread), state_(std::make_shared<State>()) {
    state_->input = std::move(input);
    state_->speaker = std::move(speaker);
    state_->owner = new QObject;
    state_->onArrived = std::move(arrived);
}

MicrophoneLoop::~MicrophoneLoop() {
    {
        // Deleting the owner drops an arrival call still queued for it. The lock is let go before
        // the blocking stop, as a streaming thread waiting for it could hold up the state change.
        std::lock_guard lock(state_->ownerMutex);
        delete state_->owner;
        state_->owner = nullptr;
    }
    thread_.runBlocking([state = state_] { state->stop(); });
}

QCoro::Task<void> MicrophoneLoop::start() {
    auto building = thread_.run<bool>([state = state_] {
        try {
            state->build();
        } catch (...) {
            // A build that fails halfway leaves a partial pipeline, which is taken down on this
            // same thread before the exception reaches the awaiter.
            state->stop();
            throw;
        }
        return true;
    });
    co_await std::move(building);
}

double MicrophoneLoop::level() const {
    return state_->level.load();
}

QCoro::Task<void> MicrophoneLoop::setVolume(double volume) {
    // The volume is clamped before it is handed over, so 12 becomes 10; with no pipeline built the
    // job changes nothing.
    auto setting = thread_.run<bool>([state = state_, volume = std::clamp(volume, 0.0, 10.0)] {
        if (state->volume) g_object_set(state->volume, "volume", volume, nullptr);
        return true;
    });
    co_await std::move(setting);
}

QCoro::Task<void> MicrophoneLoop::moveSpeaker(QString deviceId) {
    auto moving = thread_.run<std::optional<std::string>>(
        [state = state_, deviceId = std::move(deviceId)]() -> std::optional<std::string> {
            if (!state->speakerPulse) return "nothing is played here";
            return movePulseDevice(state->speakerPulse, MediaDeviceKind::speaker, deviceId);
        });
    // The move's error comes back as a value from the media thread and turns into an exception
    // only here, in the awaiting coroutine.
    const std::optional<std::string> error = co_await std::move(moving);
    if (error) throw std::runtime_error(*error);
}

}  // namespace kavru::media_room
