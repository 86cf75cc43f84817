// The machine's devices through GStreamer's device monitor, over a
// PulseAudio server of the test's own: microphones without the outputs'
// monitors, speakers, and a device added while the program runs.

#include "platform/media_room/media_devices.h"
#include "tests/support/loop_test.h"
#include "tests/unit/media_room/private_pulse.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kavru::media_room::test {
namespace {

// Id and label must match on the same entry; an id from one device and a label from another do not
// count.
bool listsDevice(const std::vector<MediaDevice>& list, const QString& id, const QString& label) {
    return std::any_of(list.begin(), list.end(), [&](const MediaDevice& d) { return d.id == id && d.label == label; });
}

bool listsDeviceId(const std::vector<MediaDevice>& list, const QString& id) {
    return std::any_of(list.begin(), list.end(), [&](const MediaDevice& d) { return d.id == id; });
}

// One server serves the whole suite, while each test gets its own MediaThread and MediaDevices.
class MediaDevicesTest : public kavru::test::LoopTest {
protected:
    // Runs before the first fixture is built, so PULSE_SERVER already points at the private server
    // when a MediaDevices is made. If the server did not start, the tests stop at their ready()
    // check.
    static void SetUpTestSuite() {
        pulse = new PrivatePulse({QStringLiteral("load-module module-null-sink sink_name=kavru_out_a "
                                                 "sink_properties=device.description=Speaker_A"),
                                  QStringLiteral("load-module module-null-source source_name=kavru_in_a "
                                                 "description=Microphone_A")});
    }
    static void TearDownTestSuite() {
        delete pulse;
        pulse = nullptr;
    }
    static inline PrivatePulse* pulse = nullptr;

    // Declared before devices, which is built on it; members are destroyed in reverse, so the
    // thread also outlives the devices.
    MediaThread thread;
    MediaDevices devices{thread};
};

TEST_F(MediaDevicesTest, ListsInputsWithoutMonitorsAndOutputs) {
    ASSERT_TRUE(pulse->ready());
    const MediaDeviceLists lists = runTask(devices.lists());
    // The rows hold references into `lists`, which therefore has to stay alive until the loop
    // below is done.
    const struct {
        const char* what;
        const std::vector<MediaDevice>& list;
        QString id;
        QString label;
        bool listed;
    } cases[] = {
        {"a source is a microphone", lists.microphones, QStringLiteral("kavru_in_a"), QStringLiteral("Microphone_A"),
         true},
        {"a sink is a speaker", lists.speakers, QStringLiteral("kavru_out_a"), QStringLiteral("Speaker_A"), true},
        {"a sink's monitor is no microphone", lists.microphones, QStringLiteral("kavru_out_a.monitor"), QString(),
         false},
        {"a source is no speaker", lists.speakers, QStringLiteral("kavru_in_a"), QString(), false},
    };
    for (const auto& c : cases) {
        if (c.listed) {
            EXPECT_TRUE(listsDevice(c.list, c.id, c.label)) << c.what;
        } else {
            // Absence is checked by id alone. These rows carry an empty label, and comparing it as
            // well would let a wrongly listed device pass unseen.
            EXPECT_FALSE(listsDeviceId(c.list, c.id)) << c.what;
        }
    }
}

TEST_F(MediaDevicesTest, ADeviceAddedWhileRunningIsToldAndListed) {
    ASSERT_TRUE(pulse->ready());
    // Shows that the speaker is absent beforehand, so its later listing comes from the module
    // loaded below.
    EXPECT_FALSE(listsDeviceId(runTask(devices.lists()).speakers, QStringLiteral("kavru_out_b")));
    bool told = false;
    // Connected before the module is loaded, so a change told at once is not missed.
    QObject::connect(&devices, &MediaDevices::changed, [&] { told = true; });
    ASSERT_TRUE(pulse->command({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                QStringLiteral("sink_name=kavru_out_b"),
                                QStringLiteral("sink_properties=device.description=Speaker_B")}));
    // qWaitFor runs the event loop while it waits, which lets the signal reach this thread; it
    // gives up after 20 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return told; }, 20000));
    EXPECT_TRUE(
        listsDevice(runTask(devices.lists()).speakers, QStringLiteral("kavru_out_b"), QStringLiteral("Speaker_B")));
}

}  // namespace
}  // namespace kavru::media_room::test
