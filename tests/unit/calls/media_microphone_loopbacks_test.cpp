// The microphone test's loop on the media layer, over a PulseAudio server of
// the test's own: a loop opens on the speaker selected last, tells its
// arrival, reads a level and moves with the next selection; a microphone
// that will not open fails the opening.

#include "core/calls/media_microphone_loopbacks.h"
#include "tests/support/loop_test.h"
#include "tests/unit/media_room/private_pulse.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QMap>
#include <QProcess>
#include <QTest>

namespace kavru::calls {
namespace {

// A steady tone as the microphone.
media_room::LoopInputMaker loopbacksTestTone(std::optional<QString>) {
    // The device id is ignored, so the tone stands in for whichever microphone is asked for. The
    // inner function makes a new element at each call, because a GStreamer element can sit in only
    // one bin at a time.
    return [] {
        GstElement* tone = gst_element_factory_make("audiotestsrc", nullptr);
        // A live source hands out buffers at the pace of the clock, as a real microphone does. If
        // the factory gives null, the null is returned as it is.
        if (tone) g_object_set(tone, "is-live", TRUE, "freq", 440.0, "volume", 0.5, nullptr);
        return tone;
    };
}

// Lines of `pactl list short <what>`, split at tabs.
QList<QStringList> loopbacksTestPactl(const QString& what) {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), what});
    pactl.waitForFinished(20000);
    QList<QStringList> rows;
    // The output ends in a newline, which leaves an empty last piece; the trim check drops it.
    for (const QString& line : QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty()) rows.push_back(line.split(QLatin1Char('\t')));
    return rows;
}

// The sinks the process plays on now, by name.
QStringList loopbacksTestPlayingOn() {
    // A stream's row names its sink by index only, so this map turns the index into a name: an
    // input with "1" in its second column plays on the sink whose row starts with "1".
    QMap<QString, QString> names;
    for (const QStringList& sink : loopbacksTestPactl(QStringLiteral("sinks")))
        if (sink.size() > 1) names[sink[0]] = sink[1];
    // One entry per stream: two streams on one sink give its name twice, and an index the map
    // lacks gives an empty string.
    QStringList playing;
    for (const QStringList& input : loopbacksTestPactl(QStringLiteral("sink-inputs")))
        if (input.size() > 1) playing << names.value(input[1]);
    return playing;
}

class MediaMicrophoneLoopbacksTest : public kavru::test::LoopTest {
protected:
    static void SetUpTestSuite() {
        pulse = new media_room::test::PrivatePulse(
            {QStringLiteral("load-module module-null-sink sink_name=kavru_test_ear_a"),
             QStringLiteral("load-module module-null-sink sink_name=kavru_test_ear_b")});
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    }
    static void TearDownTestSuite() {
        delete pulse;
        pulse = nullptr;
    }
    static inline media_room::test::PrivatePulse* pulse = nullptr;
    // Being a fixture member, the thread is made before the loopbacks in a test body and destroyed
    // after them, so it outlives what runs on it.
    media_room::MediaThread thread;
};

TEST_F(MediaMicrophoneLoopbacksTest, ALoopPlaysOnTheSelectedSpeakerAndMovesWithTheNextSelection) {
    ASSERT_TRUE(pulse->ready());
    MediaMicrophoneLoopbacks loopbacks(thread, loopbacksTestTone);
    runTask(loopbacks.selectSpeaker(QStringLiteral("kavru_test_ear_a")));
    // open() is given no speaker, so the loop has to use the one selected before it existed.
    std::unique_ptr<MicrophoneLoopback> loop = runTask(loopbacks.open(std::nullopt));
    runTask(loop->connect());
    runTask(loop->arrived());
    // Polled, since the first readings may come before the tone has got through.
    EXPECT_TRUE(QTest::qWaitFor([&] { return runTask(loop->level()) > 0.1; }, 30000)) << "a half-scale tone";
    const QStringList onA{QStringLiteral("kavru_test_ear_a")};
    const QStringList onB{QStringLiteral("kavru_test_ear_b")};
    // Equality with a one-name list demands exactly one stream, so a second one left playing
    // elsewhere would fail too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return loopbacksTestPlayingOn() == onA; }, 30000))
        << loopbacksTestPlayingOn().join(' ').toStdString();

    runTask(loopbacks.selectSpeaker(QStringLiteral("kavru_test_ear_b")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return loopbacksTestPlayingOn() == onB; }, 30000))
        << "moved: " << loopbacksTestPlayingOn().join(' ').toStdString();
    runTask(loop->close());
    EXPECT_TRUE(QTest::qWaitFor([&] { return loopbacksTestPlayingOn().isEmpty(); }, 30000))
        << "nothing plays once closed";
}

TEST_F(MediaMicrophoneLoopbacksTest, AMicrophoneThatWillNotOpenFailsTheOpening) {
    ASSERT_TRUE(pulse->ready());
    // The maker succeeds but the function it returns gives a null element, so the failure has to
    // come out of open() itself, as a std::runtime_error.
    MediaMicrophoneLoopbacks loopbacks(
        thread, [](std::optional<QString>) -> media_room::LoopInputMaker { return [] { return nullptr; }; });
    bool failed = false;
    try {
        runTask(loopbacks.open(QStringLiteral("kavru_gone")));
    } catch (const std::runtime_error&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace kavru::calls
