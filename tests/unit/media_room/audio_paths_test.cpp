// The microphone's way to the room and the speaker's from it: the capture
// processing hands processors 10 ms frames per channel in 16-bit scale and
// takes their changes back; a test tone captured at 44.1 kHz reaches the
// processors at 48 kHz; and, over a PulseAudio server of the test's own, a
// tone played on the chosen speaker is heard on that speaker's monitor.

#include "platform/media_room/audio_paths.h"
#include "tests/support/loop_test.h"
#include "tests/unit/media_room/private_pulse.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace kavru::media_room::test {
namespace {

// Notes what it is given and scales every sample by `gain`.
class NotingProcessor final : public platform::CaptureProcessor {
public:
    // A gain of 1 just listens, 2 shows doubling and clamping, and 0 silences, so a test can tell
    // from the output whether the processor's changes were used.
    explicit NotingProcessor(float gain = 1) : gain_(gain) {}
    void initialize(int sampleRate, int channels) override {
        std::lock_guard lock(mutex);
        formats.push_back({sampleRate, channels});
    }
    void process(platform::CaptureAudioBuffer& buffer) override {
        std::lock_guard lock(mutex);
        // One entry per call, whatever the number of channels.
        frameLengths.push_back(buffer.frameCount());
        for (int c = 0; c < buffer.channelCount(); ++c) {
            float* samples = buffer.channel(c);
            // Copied before the gain is applied, so it keeps the input as it arrived: the first
            // channel of the first frame, and nothing later.
            if (c == 0 && firstSeen.empty()) firstSeen.assign(samples, samples + buffer.frameCount());
            for (int i = 0; i < buffer.frameCount(); ++i) samples[i] *= gain_;
        }
    }
    void release() override {}

    // Guards the records below. A running pipeline calls process() on a GStreamer streaming thread
    // while the test body reads on its own, so a test that ran a pipeline takes this lock before
    // reading.
    std::mutex mutex;
    // One rate and channel count per initialize() call, so comparing with a one-element list also
    // proves the format was announced once.
    std::vector<std::pair<int, int>> formats;
    std::vector<int> frameLengths;
    std::vector<float> firstSeen;

private:
    float gain_;
};

TEST(CaptureProcessingTest, ProcessorsSeePlanarFramesInSixteenBitScale) {
    CaptureProcessing processing;
    // Three interleaved stereo frames: the left channel is 100, 32767, 0 and the right is -200,
    // -32768, 7.
    std::vector<int16_t> stereo{100, -200, 32767, -32768, 0, 7};
    processing.processFrame(stereo.data(), 3, 2, 48'000);
    EXPECT_EQ(stereo, (std::vector<int16_t>{100, -200, 32767, -32768, 0, 7})) << "no processor, untouched";

    NotingProcessor doubling(2);
    processing.addProcessor(doubling);
    // Doubling takes 32767 to 65534 and -32768 to -65536, beyond 16 bits; both must come back as
    // the nearest limit instead of wrapping round. The small values simply double, 7 to 14.
    processing.processFrame(stereo.data(), 3, 2, 48'000);
    EXPECT_EQ(doubling.formats, (std::vector<std::pair<int, int>>{{48'000, 2}}));
    EXPECT_EQ(doubling.firstSeen, (std::vector<float>{100, 32767, 0})) << "the first channel, in 16-bit scale";
    EXPECT_EQ(stereo, (std::vector<int16_t>{200, -400, 32767, -32768, 0, 14})) << "changed in place, clamped";
}

TEST(CaptureProcessingTest, TheProcessInstallsItsAdapterInTheHookSlot) {
    // Installed on first use: ask for it before reading the slot.
    CaptureProcessing& processing = CaptureProcessing::installed();
    // Compares addresses: the slot must hold this very object, not merely an adapter of the same
    // kind.
    EXPECT_EQ(platform::CaptureHookSlot::process().adapter(), &processing);
}

// A capture path over `input` ending in an appsink named "out".
GstElement* captureTestPipeline(GstElement* input, CaptureProcessing& processing) {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* capture = makeMicrophoneCapture(input, processing, false);
    GstElement* out = gst_element_factory_make("appsink", "out");
    // Without sync the sink hands buffers over as they arrive instead of waiting for their clock
    // time; signals are off because the test pulls.
    g_object_set(out, "sync", FALSE, "emit-signals", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), capture, out, nullptr);
    gst_element_link(capture, out);
    // Returned not yet started. The bin has taken over its elements, so the caller starts it, sets
    // it back to NULL and drops this one reference.
    return pipeline;
}

TEST(MicrophoneCaptureTest, ATestToneAt44kHzReachesTheProcessorsAt48kHzAndTheirChangeLeaves) {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    CaptureProcessing processing;
    NotingProcessor silencing(0);
    processing.addProcessor(silencing);
    GstElement* tone = gst_element_factory_make("audiotestsrc", nullptr);
    // The buffer limit makes the source end the stream, which is what ends the pull loop below.
    // Half volume peaks near 16384 in 16-bit scale.
    g_object_set(tone, "num-buffers", 50, "freq", 440.0, "volume", 0.5, nullptr);
    GstElement* rate = gst_element_factory_make("capsfilter", nullptr);
    // Forces a format unlike the one the processors expect, so the capture path has to both
    // resample and mix two channels down to one.
    GstCaps* caps = gst_caps_from_string("audio/x-raw,rate=44100,channels=2");
    g_object_set(rate, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstElement* input = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(input), tone, rate, nullptr);
    gst_element_link(tone, rate);
    GstPad* src = gst_element_get_static_pad(rate, "src");
    // The ghost pad lets the bin be linked like a single element with a source pad, as a real
    // microphone would be.
    gst_element_add_pad(input, gst_ghost_pad_new("src", src));
    gst_object_unref(src);

    GstElement* pipeline = captureTestPipeline(input, processing);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    double loudest = 0;
    // Blocks for the next sample and returns null at end of stream.
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(out))) {
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        const auto* samples = reinterpret_cast<const int16_t*>(map.data);
        for (std::size_t i = 0; i < map.size / 2; ++i) loudest = std::max(loudest, std::abs(double(samples[i])));
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    // Going to NULL stops the streaming threads, so no processor call is still running when the
    // records are read or when the processor and `processing` are destroyed.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(out);
    gst_object_unref(pipeline);

    std::lock_guard lock(silencing.mutex);
    EXPECT_EQ(silencing.formats, (std::vector<std::pair<int, int>>{{kCaptureRate, 1}}));
    ASSERT_FALSE(silencing.frameLengths.empty());
    for (int length : silencing.frameLengths) EXPECT_EQ(length, kCaptureFrame);
    double heard = 0;
    for (float s : silencing.firstSeen) heard = std::max(heard, std::abs(double(s)));
    // A tone on a scale of -1 to 1 could never pass 1000, so this tells the 16-bit scale from a
    // normalised one.
    EXPECT_GT(heard, 1000) << "the processors see the tone in 16-bit scale";
    EXPECT_EQ(loudest, 0) << "what leaves is what the processors made of it";
}

// The loudness of a 440 Hz tone in `samples` (48 kHz), by Goertzel, as a
// fraction of full scale.
double captureToneLevel(const std::vector<int16_t>& samples) {
    // Goertzel's coefficient for the one frequency of interest: at 48 kHz it is 2 * cos(0.0576),
    // about 1.9967.
    const double k = 2 * std::cos(2 * M_PI * 440.0 / kCaptureRate);
    double s1 = 0, s2 = 0;
    for (int16_t x : samples) {
        const double s = x / 32768.0 + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    // A sine of amplitude A over N samples gives a magnitude of A * N / 2, so 2 / N turns it back
    // into A: 0.5 over 24000 samples gives 6000, and 2 * 6000 / 24000 is 0.5. The two maxima keep
    // a rounding error below zero out of the square root and an empty input from dividing by zero.
    return 2 * std::sqrt(std::max(power, 0.0)) / std::max<std::size_t>(samples.size(), 1);
}

// Pulls `count` samples (48 kHz mono 16-bit) from a running pipeline's
// appsink; fewer when it stalls for 10 s.
std::vector<int16_t> pullCaptureSamples(GstElement* appsink, std::size_t count) {
    std::vector<int16_t> heard;
    while (heard.size() < count) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), 10 * GST_SECOND);
        if (!sample) break;
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        const auto* samples = reinterpret_cast<const int16_t*>(map.data);
        // Appends the whole buffer, so the result can run past `count`; callers must not rely on
        // an exact length.
        heard.insert(heard.end(), samples, samples + map.size / 2);
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    return heard;
}

// A running pipeline of `source` (a bin or element with a source pad) into
// an appsink named "out".
GstElement* listeningPipeline(GstElement* source) {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* out = gst_element_factory_make("appsink", "out");
    g_object_set(out, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, out, nullptr);
    gst_element_link(source, out);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    return pipeline;
}

// The tone level heard through `source` over its second half-second (past
// the start).
double toneHeardThrough(GstElement* source) {
    GstElement* pipeline = listeningPipeline(source);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    std::vector<int16_t> heard = pullCaptureSamples(out, kCaptureRate);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(out);
    gst_object_unref(pipeline);
    // -1 means the source did not deliver a full second, which keeps a stalled capture apart from
    // silence, whose level is 0.
    if (heard.size() < std::size_t(kCaptureRate)) return -1;
    // Drops the first 24000 samples, where start-up gaps or an echo canceller still adapting would
    // distort the level.
    return captureToneLevel(std::vector<int16_t>(heard.begin() + kCaptureRate / 2, heard.end()));
}

// A sink's monitor as plain 48 kHz mono samples.
GstElement* plainMonitor(const QString& sink) {
    // PulseAudio offers what a sink plays as a source with the sink's name plus ".monitor", so it
    // opens like a microphone.
    GstElement* source = makePulseMicrophone(sink + QStringLiteral(".monitor"));
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* format = gst_element_factory_make("capsfilter", nullptr);
    // captureToneLevel assumes this rate and a single channel, and pullCaptureSamples reads the
    // bytes as 16-bit samples, so the format is pinned here.
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1");
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstElement* bin = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), source, convert, resample, format, nullptr);
    gst_element_link_many(source, convert, resample, format, nullptr);
    GstPad* src = gst_element_get_static_pad(format, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", src));
    gst_object_unref(src);
    return bin;
}

class SpeakerPlaybackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Null sinks need no sound hardware yet still have monitors. Two of them let a test check
        // both the chosen speaker and the other one.
        pulse = new PrivatePulse({QStringLiteral("load-module module-null-sink sink_name=kavru_play_a"),
                                  QStringLiteral("load-module module-null-sink sink_name=kavru_play_b")});
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    }
    static void TearDownTestSuite() {
        delete pulse;
        pulse = nullptr;
    }
    // A 440 Hz tone played on `speaker` through the speaker's path.
    void play(const QString& speaker) {
        playing = gst_pipeline_new(nullptr);
        GstElement* tone = gst_element_factory_make("audiotestsrc", nullptr);
        // A live source is paced by the clock, and with no buffer limit the tone goes on until the
        // fixture is destroyed, through however many listening pipelines a test runs.
        g_object_set(tone, "freq", 440.0, "volume", 0.5, "is-live", TRUE, nullptr);
        GstElement* playback = makeSpeakerPlayback(speaker);
        gst_bin_add_many(GST_BIN(playing), tone, playback, nullptr);
        gst_element_link(tone, playback);
        gst_element_set_state(playing, GST_STATE_PLAYING);
        // The change to PLAYING completes asynchronously; this waits up to 10 s for it, so that
        // listening does not begin before the tone.
        gst_element_get_state(playing, nullptr, nullptr, 10 * GST_SECOND);
    }
    ~SpeakerPlaybackTest() override {
        // Still null when a test stopped before calling play().
        if (!playing) return;
        gst_element_set_state(playing, GST_STATE_NULL);
        gst_object_unref(playing);
    }
    static inline PrivatePulse* pulse = nullptr;
    GstElement* playing = nullptr;
};

TEST_F(SpeakerPlaybackTest, AToneIsHeardOnTheChosenSpeakerOnly) {
    ASSERT_TRUE(pulse->ready());
    play(QStringLiteral("kavru_play_b"));
    EXPECT_GT(toneHeardThrough(plainMonitor(QStringLiteral("kavru_play_b"))), 0.05);
    const double elsewhere = toneHeardThrough(plainMonitor(QStringLiteral("kavru_play_a")));
    // Needed beside the next check: a stalled monitor gives -1, which is also below 0.001 and
    // would pass for silence.
    EXPECT_GE(elsewhere, 0) << "the other speaker's monitor ran";
    EXPECT_LT(elsewhere, 0.001) << "nothing on the speaker not chosen";
}

TEST_F(SpeakerPlaybackTest, TheChosenMicrophoneIsCapturedAndItsEchoOfTheSpeakerCancelled) {
    ASSERT_TRUE(pulse->ready());
    play(QStringLiteral("kavru_play_b"));
    CaptureProcessing processing;
    NotingProcessor noting;
    processing.addProcessor(noting);
    // The speaker's own monitor as the microphone: all it hears is echo.
    const double plain = toneHeardThrough(
        makeMicrophoneCapture(makePulseMicrophone(QStringLiteral("kavru_play_b.monitor")), processing, false));
    // The same tone is still playing, so the echo cancelling switched on by the last argument is
    // what differs from the run above.
    const double cancelled = toneHeardThrough(
        makeMicrophoneCapture(makePulseMicrophone(QStringLiteral("kavru_play_b.monitor")), processing, true));
    EXPECT_GT(plain, 0.05) << "the chosen microphone hears the tone";
    EXPECT_GE(cancelled, 0) << "capture ran with the speaker's echo probe";
    // Relative to the plain run, so it holds whatever the playback volume: a plain level of 0.4
    // requires less than 0.1 here.
    EXPECT_LT(cancelled, plain / 4) << "the echo of what the speaker plays is cancelled";
    std::lock_guard lock(noting.mutex);
    EXPECT_EQ(noting.formats.front(), std::make_pair(kCaptureRate, 1)) << "44.1 kHz resampled before the hook";
}

}  // namespace
}  // namespace kavru::media_room::test
