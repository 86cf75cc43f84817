#include "core/calls/microphone_test.h"

#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kavru::calls {
namespace {

// Every step of the loops and of the runtime, in order, as text.
struct MicTestScript {
    QStringList steps;
    // When false, a new loop's arrival stays pending, which leaves the start waiting until its
    // time limit.
    bool arriveAtOnce = true;
    bool openFails = false;
    bool speakerFails = false;
    double level = 0.25;
    // When set, each open() waits on this one completer, so completing it lets all the held
    // openings go on together.
    std::optional<Completer<void>> holdOpen;
    // Goes up only when an opening succeeds, so failed openings use up no loop number.
    int loopsMade = 0;
};

class MicTestLoop final : public MicrophoneLoopback {
public:
    // Arrival is decided here, at construction: changing arriveAtOnce later does not affect a loop
    // already made.
    MicTestLoop(MicTestScript& script, int number) : script_(script), name_(QStringLiteral("loop%1").arg(number)) {
        if (script.arriveAtOnce) arrival_.complete();
    }
    QCoro::Task<> connect() override {
        script_.steps << name_ + QStringLiteral(" connect");
        co_return;
    }
    QCoro::Task<> arrived() override { return arrival_.future(); }
    QCoro::Task<double> level() override {
        script_.steps << name_ + QStringLiteral(" level");
        co_return script_.level;
    }
    QCoro::Task<> setVolume(double volume) override {
        script_.steps << name_ + QStringLiteral(" volume %1").arg(volume);
        co_return;
    }
    QCoro::Task<> close() override {
        script_.steps << name_ + QStringLiteral(" close");
        co_return;
    }

private:
    MicTestScript& script_;
    QString name_;
    Completer<void> arrival_;
};

// Plays both the loops and the device list, which is why the fixture passes the same object twice
// to MicrophoneTest.
class MicTestRuntime final : public MicrophoneLoopbacks, public MicrophoneDevices {
public:
    explicit MicTestRuntime(MicTestScript& script) : script_(script) {}
    QCoro::Task<std::unique_ptr<MicrophoneLoopback>> open(std::optional<QString> deviceId) override {
        script_.steps << QStringLiteral("open ") + deviceId.value_or(QStringLiteral("(default)"));
        if (script_.holdOpen) {
            auto waiting = script_.holdOpen->future();
            co_await std::move(waiting);
        }
        // Checked after the wait, so a held opening follows the switch as it stands on release.
        if (script_.openFails) throw std::runtime_error("the microphone would not open");
        std::unique_ptr<MicrophoneLoopback> loop = std::make_unique<MicTestLoop>(script_, ++script_.loopsMade);
        co_return loop;
    }
    QCoro::Task<> selectSpeaker(QString deviceId) override {
        // The step is noted before the throw, so a refused speaker still shows in the script.
        script_.steps << QStringLiteral("speaker ") + deviceId;
        if (script_.speakerFails) throw std::runtime_error("no such speaker");
        co_return;
    }
    QCoro::Task<std::vector<MicrophoneDevice>> audioInputs() override {
        if (listFails) throw std::runtime_error("no enumeration");
        std::vector<MicrophoneDevice> copy = inputs;
        co_return copy;
    }
    std::vector<MicrophoneDevice> inputs{{"mic-1", "USB"}, {"mic-2", "Desk"}};
    bool listFails = false;

private:
    MicTestScript& script_;
};

class MicTestEngine final : public NoiseSuppressionEngine {
public:
    // The null messenger leaves the base class without a host; setLevel is overridden to note the
    // level and report success.
    explicit MicTestEngine(MicTestScript& script) : NoiseSuppressionEngine(nullptr), script_(script) {}
    QCoro::Task<NoiseSuppressionOutcome> setLevel(NoiseSuppressionLevel level) override {
        script_.steps << QStringLiteral("level ") + noiseSuppressionLevelName(level);
        co_return NoiseSuppressionOutcome::engaged;
    }

private:
    MicTestScript& script_;
};

// Tests use only busy() to act as a room taking or releasing the microphone; the rest is there to
// satisfy the interface.
class MicTestRoom final : public RoomMedia {
public:
    Observable<bool>& busy() override { return busy_; }
    Stream<RoomLease>& leases() override { return leases_; }
    QCoro::Task<ChoiceOutcome> choose(DeviceChoice) override { co_return ChoiceOutcome::onlyRemembered; }
    Stream<double>& microphoneLevels() override { return levels_; }

private:
    Observable<bool> busy_{false};
    Stream<RoomLease> leases_;
    Stream<double> levels_;
};

class MicrophoneTestTest : public test::LoopTest {
protected:
    MicrophoneTestTest() {
        // Each service is loaded before a test can start anything, so the stored choices are
        // settled by the first start.
        runTask(noiseSuppression.load());
        runTask(microphone.load());
        runTask(speaker.load());
        runTask(output.load());
        levelsHeard = micTest.levels().listen([this](const double& level) { heard.push_back(level); });
    }

    // Order matters here: members are built top down, and the services, runtime, engine and
    // micTest refer to members above them. The subscription comes last so that it is destroyed
    // first, before the vector its callback writes to.
    MemoryKeychainStore store;
    NoiseSuppressionService noiseSuppression{store};
    ChosenMicrophoneService microphone{store};
    ChosenSpeakerService speaker{store};
    OutputVolumeService output{store};
    MicTestScript script;
    MicTestRuntime runtime{script};
    MicTestEngine engine{script};
    MicTestRoom room;
    MicrophoneTest micTest{engine, noiseSuppression, microphone, speaker, output, runtime, runtime, room, clock};
    std::vector<double> heard;
    Subscription levelsHeard;
};

TEST_F(MicrophoneTestTest, OpensTheChosenListedMicrophoneAndReadsItsLevel) {
    const struct {
        const char* what;
        std::optional<QString> chosen;
        bool listFails;
        const char* opened;
    } cases[] = {
        {"listed", QStringLiteral("mic-2"), false, "open mic-2"},
        {"no longer listed", QStringLiteral("mic-9"), false, "open (default)"},
        {"list fails", QStringLiteral("mic-2"), true, "open (default)"},
        {"system default", std::nullopt, false, "open (default)"},
    };
    for (const auto& c : cases) {
        runTask(microphone.setDeviceId(c.chosen));
        runtime.listFails = c.listFails;
        script.steps.clear();
        runTask(micTest.start());
        EXPECT_TRUE(micTest.running().value()) << c.what;
        EXPECT_FALSE(micTest.failed().value()) << c.what;
        // Step 0 is the noise suppression level and step 1 the opening. value() gives an empty
        // string when there is no such step, so a missing opening fails the comparison without a
        // crash.
        EXPECT_EQ(script.steps.value(1), QString::fromLatin1(c.opened)) << c.what;
        runTask(micTest.stop());
    }
    drain();
    script.steps.clear();
    // Drops what the four rounds above sent, so that only the next run is measured.
    heard.clear();
    runTask(output.setVolume(1.5));
    runTask(micTest.start());
    // One period of the level timer gives exactly one reading.
    clock.advance(kMicrophoneLevelEveryMs);
    drain();
    // Four loops were made by the table, so this one is loop5; reading the counter keeps the check
    // right when cases are added.
    const QString loop = QStringLiteral("loop%1").arg(script.loopsMade);
    EXPECT_EQ(script.steps, QStringList({"level medium", "open (default)", loop + " connect", "speaker default",
                                         loop + " volume 1.5", loop + " level"}));
    EXPECT_EQ(heard, std::vector<double>({0.25}));
    runTask(micTest.stop());
    drain();
    // Stopping sends a final 0.0, which brings a level meter back to rest.
    EXPECT_EQ(heard, std::vector<double>({0.25, 0.0}));
    EXPECT_EQ(script.steps.last(), loop + " close");
}

TEST_F(MicrophoneTestTest, ARoomBlocksTheTestAndStopsARunningOne) {
    room.busy().set(true);
    runTask(micTest.start());
    EXPECT_FALSE(micTest.running().value());
    // Not even the level was set: the room is looked at before the engine is touched.
    EXPECT_TRUE(script.steps.isEmpty());

    room.busy().set(false);
    runTask(micTest.start());
    room.busy().set(true);
    drain();
    EXPECT_FALSE(micTest.running().value());
    EXPECT_EQ(script.steps.last(), QStringLiteral("loop1 close"));
    // The clock never moved, so no level was read; the single 0.0 comes from the stop, and the
    // refused start sent nothing.
    EXPECT_EQ(heard, std::vector<double>({0.0}));
}

TEST_F(MicrophoneTestTest, MicrophoneAndLevelChangesReopenSoundChangesDoNot) {
    runTask(micTest.start());
    script.steps.clear();
    runTask(microphone.setDeviceId(QStringLiteral("mic-1")));
    drain();
    // The old loop is closed before the new one opens, and the level is set again ahead of the
    // opening.
    EXPECT_EQ(script.steps, QStringList({"loop1 close", "level medium", "open mic-1", "loop2 connect",
                                         "speaker default", "loop2 volume 1"}));
    script.steps.clear();
    runTask(noiseSuppression.setLevel(NoiseSuppressionLevel::off));
    drain();
    EXPECT_EQ(script.steps, QStringList({"loop2 close", "level off", "open mic-1", "loop3 connect", "speaker default",
                                         "loop3 volume 1"}));
    script.steps.clear();
    runTask(speaker.setDeviceId(QStringLiteral("spk")));
    drain();
    runTask(output.setVolume(0.5));
    drain();
    // Both changes act on loop3 while it runs. Speaker and volume are applied as a pair, so
    // changing either one sends both: first "spk" with volume 1, then "spk" again with 0.5.
    EXPECT_EQ(script.steps, QStringList({"speaker spk", "loop3 volume 1", "speaker spk", "loop3 volume 0.5"}));
    runTask(micTest.stop());
}

TEST_F(MicrophoneTestTest, AFailedOpenEndsTheTestAsFailed) {
    const struct {
        const char* what;
        bool openFails;
        bool arriveAtOnce;
    } cases[] = {{"microphone will not open", true, true}, {"no sound within 5 s", false, false}};
    for (const auto& c : cases) {
        script.openFails = c.openFails;
        script.arriveAtOnce = c.arriveAtOnce;
        heard.clear();
        // Kept as a task and not run to its end, because in the silent case it cannot finish until
        // the clock moves.
        auto starting = micTest.start();
        drain();
        // Stops one millisecond short of the limit, where the silent loop must still count as
        // running; the advance(1) below crosses it.
        clock.advance(kMicrophoneArrivalMs - 1);
        drain();
        if (!c.openFails) {
            EXPECT_TRUE(micTest.running().value()) << c.what;
        }
        clock.advance(1);
        runTask(std::move(starting));
        EXPECT_FALSE(micTest.running().value()) << c.what;
        EXPECT_TRUE(micTest.failed().value()) << c.what;
        EXPECT_EQ(heard, std::vector<double>({0.0})) << c.what;
    }
    // The first case threw before a loop was made, so the silent one is loop1, and giving up on it
    // must close it.
    EXPECT_EQ(script.steps.last(), QStringLiteral("loop1 close"));
    script.openFails = false;
    script.arriveAtOnce = true;
    runTask(micTest.start());
    // A new start clears the failure left by the last one.
    EXPECT_FALSE(micTest.failed().value());
    runTask(micTest.stop());
}

TEST_F(MicrophoneTestTest, ASpeakerThatWillNotTakeOnlyLogs) {
    script.speakerFails = true;
    runTask(micTest.start());
    EXPECT_TRUE(micTest.running().value());
    EXPECT_FALSE(micTest.failed().value());
    // The volume is still set after the speaker was refused.
    EXPECT_EQ(script.steps.last(), QStringLiteral("loop1 volume 1"));
    runTask(micTest.stop());
}

TEST_F(MicrophoneTestTest, QuickStartsAndStopsLeaveNoLoopOrTimer) {
    script.holdOpen.emplace();
    // QCoro tasks run at once up to their first real wait, so this start is already held inside
    // open() when the stop comes.
    auto first = micTest.start();
    auto stopping = micTest.stop();
    runTask(std::move(stopping));
    auto second = micTest.start();
    runTask(micTest.stop());
    // Releases both openings after both stops. Each start then gets a loop nobody wants any more
    // and must close it itself, without connecting it: hence loop1 close and loop2 close with no
    // connect between.
    script.holdOpen->complete();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_FALSE(micTest.running().value());
    EXPECT_EQ(script.steps.join(", "), QStringLiteral("level medium, open (default), level medium, open (default), "
                                                      "loop1 close, loop2 close"));
    script.steps.clear();
    // Ten periods without a step show that no level timer was left behind.
    clock.advance(10 * kMicrophoneLevelEveryMs);
    drain();
    EXPECT_TRUE(script.steps.isEmpty());
}

}  // namespace
}  // namespace kavru::calls
