// The microphone test's loop over a PulseAudio server of the test's own: a
// tone played into a microphone is heard on the chosen speaker through the
// rooms' capture path, its level read and its arrival told; the volume
// silences it and the speaker moves while it runs.

#include "platform/media_room/audio_paths.h"
#include "platform/media_room/microphone_loop.h"
#include "tests/support/loop_test.h"
#include "tests/unit/media_room/private_pulse.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QTest>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace kavru::media_room::test {
namespace {

// A pipeline from its description, playing, stopped with its owner.
class LoopTestPipeline {
public:
    // The pipeline is asked to play but may still be changing state when the constructor returns,
    // so readers have to wait for their first samples.
    explicit LoopTestPipeline(const std::string& description) {
        pipeline_ = gst_parse_launch(description.c_str(), nullptr);
        if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }
    ~LoopTestPipeline() {
        if (!pipeline_) return;
        // GStreamer wants an element back in the NULL state before its last reference goes;
        // otherwise its threads and devices could still be in use.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
    // The lookup returns a new reference, which the caller must release, as tone() does.
    GstElement* element(const char* name) const { return gst_bin_get_by_name(GST_BIN(pipeline_), name); }

private:
    GstElement* pipeline_ = nullptr;
};

// The power of 440 Hz in 48 kHz samples, a full-scale sine reading about 0.25.
double loopTestTone(const std::vector<int16_t>& samples) {
    // The tone's step per sample in radians, about 0.0576. The loop below is the Goertzel filter,
    // which measures this one frequency without a full transform.
    const double w = 2 * std::numbers::pi * 440.0 / 48000;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int16_t x : samples) {
        const double s0 = x / 32768.0 + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // A sine of amplitude A gives A * A / 4 after the division by n squared: 1.0 reads 0.25 and
    // 0.5 reads 0.0625. The floor of 1 keeps an empty list from dividing by zero, and it then
    // reads 0.
    const double n = std::max<double>(static_cast<double>(samples.size()), 1);
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (n * n);
}

// What plays on a speaker, read from its monitor.
class LoopTestEar {
public:
    // The caps fix 16-bit mono at 48 kHz, which tone() relies on when it reads the bytes as
    // int16_t and counts 24000 of them as half a second. With sync=false the sink hands samples
    // over as they come.
    explicit LoopTestEar(const std::string& sink)
        : pipeline_("pulsesrc device=" + sink +
                    ".monitor ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
                    "appsink name=out sync=false") {}

    // The 440 Hz power of a fresh half-second, or none when none came.
    std::optional<double> tone() {
        GstElement* out = pipeline_.element("out");
        while (GstSample* old = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 0)) gst_sample_unref(old);
        std::vector<int16_t> heard;
        while (heard.size() < 24000) {
            // Waits up to 10 seconds for each sample; a null means the time ran out or the stream
            // ended, and the reading is given up.
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 10 * GST_SECOND);
            if (!sample) break;
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const auto* samples = reinterpret_cast<const int16_t*>(map.data);
                heard.insert(heard.end(), samples, samples + map.size / sizeof(int16_t));
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
        gst_object_unref(out);
        // A short reading is no reading. Callers put in the value that fails their check: 0 where
        // the tone is expected, 1 where silence is.
        if (heard.size() < 24000) return std::nullopt;
        return loopTestTone(heard);
    }

    // Listens (30 s at most) until the tone plays clearly.
    bool hears() {
        for (QDeadlineTimer bound(30000); !bound.hasExpired();) {
            // tone() blocks this thread, so events waiting for it are handled between readings.
            QCoreApplication::processEvents();
            // The test voice has amplitude 0.5 and reads about 0.0625 at full volume, well over
            // this bound, which an amplitude of about 0.14 would reach.
            if (tone().value_or(0) > 0.005) return true;
        }
        return false;
    }

private:
    LoopTestPipeline pipeline_;
};

class MicrophoneLoopTest : public kavru::test::LoopTest {
protected:
    static void SetUpTestSuite() {
        // What is played into kavru_loop_voice comes out of its monitor, which the next module
        // presents as the microphone kavru_loop_mic. The sink has to be loaded first because that
        // module names its monitor. The two ear sinks are the speakers to choose between.
        pulse = new PrivatePulse({QStringLiteral("load-module module-null-sink sink_name=kavru_loop_voice"),
                                  QStringLiteral("load-module module-remap-source master=kavru_loop_voice.monitor "
                                                 "source_name=kavru_loop_mic"),
                                  QStringLiteral("load-module module-null-sink sink_name=kavru_loop_ear_a"),
                                  QStringLiteral("load-module module-null-sink sink_name=kavru_loop_ear_b")});
        // Has to be done before a fixture is built, since its `voice` member parses a pipeline on
        // construction.
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    }
    static void TearDownTestSuite() {
        delete pulse;
        pulse = nullptr;
    }

    // A loop from the test's microphone to `speaker`, started.
    std::unique_ptr<MicrophoneLoop> startedLoop(const QString& speaker) {
        // The loop gets a function that makes the microphone, not a finished element. The last
        // argument is the arrival callback, which sets the fixture's flag for the test to wait on.
        auto loop = std::make_unique<MicrophoneLoop>(
            thread, [] { return makePulseMicrophone(QStringLiteral("kavru_loop_mic")); }, speaker,
            [this] { arrived = true; });
        // Runs the start to its end; an error thrown by the task comes out of runTask, so the test
        // fails here and not later in a wait.
        runTask(loop->start());
        return loop;
    }

    static inline PrivatePulse* pulse = nullptr;
    MediaThread thread;
    bool arrived = false;
    // The voice the microphone hears.
    LoopTestPipeline voice{
        "audiotestsrc is-live=true volume=0.5 freq=440 ! audioconvert ! "
        "pulsesink device=kavru_loop_voice"};
};

TEST_F(MicrophoneLoopTest, TheMicrophoneIsHeardOnTheChosenSpeakerWithItsLevel) {
    ASSERT_TRUE(pulse->ready());
    LoopTestEar chosen("kavru_loop_ear_a");
    LoopTestEar other("kavru_loop_ear_b");
    auto loop = startedLoop(QStringLiteral("kavru_loop_ear_a"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return arrived; }, 30000)) << "the arrival is told";
    EXPECT_TRUE(chosen.hears());
    EXPECT_GT(loop->level(), 0.1) << "a half-scale tone's level";
    // The bound matches an amplitude of about 0.045, a small part of the voice's 0.5. No samples
    // count as 1 and fail, so a dead monitor is not taken for silence.
    EXPECT_LT(other.tone().value_or(1), 0.0005) << "nothing on the speaker not chosen";
}

TEST_F(MicrophoneLoopTest, TheVolumeSilencesTheLoopAndTheSpeakerMovesWhileItRuns) {
    ASSERT_TRUE(pulse->ready());
    LoopTestEar first("kavru_loop_ear_a");
    LoopTestEar second("kavru_loop_ear_b");
    auto loop = startedLoop(QStringLiteral("kavru_loop_ear_a"));
    // The tone has to be heard first, or the silence checked below could simply be a loop that
    // never played.
    ASSERT_TRUE(first.hears());

    runTask(loop->setVolume(0));
    // Sound from before the change may still be on its way to the speaker, so readings are
    // repeated until one is quiet.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.tone().value_or(1) < 0.0005; }, 30000)) << "silenced";
    // The level stays up at volume 0, so it has to be measured ahead of the volume.
    EXPECT_GT(loop->level(), 0.1) << "the level is of what is captured";
    // Turned up again before the move; a silent loop could not be heard on the second speaker.
    runTask(loop->setVolume(1));

    runTask(loop->moveSpeaker(QStringLiteral("kavru_loop_ear_b")));
    EXPECT_TRUE(second.hears()) << "heard on the new speaker";
    // Read after the tone is heard on the second speaker, when the move has taken effect.
    EXPECT_LT(first.tone().value_or(1), 0.0005) << "no longer on the old one";

    bool refused = false;
    try {
        runTask(loop->moveSpeaker(QStringLiteral("kavru_loop_gone")));
    } catch (const std::runtime_error& error) {
        // The exact text is compared, so another runtime error from the move does not count as the
        // refusal.
        refused = std::string(error.what()) == "the chosen speaker is not listed: kavru_loop_gone";
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(second.hears()) << "a speaker that is not listed leaves the loop where it played";
}

TEST_F(MicrophoneLoopTest, AMicrophoneThatWillNotOpenFailsTheStart) {
    ASSERT_TRUE(pulse->ready());
    // A null element stands for a microphone that could not be made. The start has to report it by
    // throwing std::runtime_error out of runTask.
    MicrophoneLoop loop(
        thread, [] { return static_cast<GstElement*>(nullptr); }, QString(), [] {});
    bool failed = false;
    try {
        runTask(loop.start());
    } catch (const std::runtime_error&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace kavru::media_room::test
