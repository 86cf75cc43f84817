/*
 * Tests NoiseSuppressionLevels, which offers, picks and watches the High level, together with a
 * real HighPreparation and preference service. The engine and the room are scripted: a test sets
 * what the engine reports, then adds a RoomLease to begin a room and completes its ended completer
 * to close it. The drop total at the start is compared with the one at the end, and rooms that
 * fell back are counted in the preference until High is marked failed. Since readings are taken
 * when the lease event is handled, the engine's state must be set before the event and drain()
 * called after it.
 */
#include "core/calls/noise_suppression_levels.h"

#include "core/settings/keychain_keys.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace kavru {
namespace {

// Carries the same build text that engineBuild() answers below; keep the two in step.
const HighCheck kLevelsTestCheck{true, 1.2, 0, 4.5, "high-r1-aa"};

// An engine whose running state the test sets; its answers can be held.
class LevelsTestEngine final : public NoiseSuppressionEngine {
public:
    // Without a messenger, a call that is not overridden here gets the base class's answer for no
    // host.
    LevelsTestEngine() : NoiseSuppressionEngine(nullptr) {}
    QCoro::Task<bool> prepareHigh(QByteArray) override { co_return true; }
    QCoro::Task<std::optional<QString>> engineBuild() override { co_return QStringLiteral("high-r1-aa"); }
    QCoro::Task<std::optional<HighCheck>> checkHigh() override {
        ++checkCalls;
        co_return kLevelsTestCheck;
    }
    QCoro::Task<std::optional<NoiseSuppressionRunning>> running() override {
        if (!holds.empty()) {
            // The gate leaves the queue before the wait, so a second call made meanwhile takes the
            // next one. The copy shares its state with the completer the test holds, which is how
            // the test releases it.
            Completer<void> held = holds.front();
            holds.pop_front();
            auto waiting = held.future();
            co_await std::move(waiting);
        }
        // Read after the wait: a held call reports the state at its release and not at the time it
        // was asked.
        std::optional<NoiseSuppressionRunning> answer = now;
        co_return answer;
    }
    std::optional<NoiseSuppressionRunning> now;
    // Gates for the next answers, one each, in call order.
    std::deque<Completer<void>> holds;
    int checkCalls = 0;
};

QCoro::Task<QByteArray> levelsTestWeights() {
    co_return QByteArray("weights");
}

class LevelsTestRoom final : public calls::RoomMedia {
public:
    explicit LevelsTestRoom(NoiseSuppressionService& preference) : preference_(preference) {}
    Observable<bool>& busy() override { return busy_; }
    Stream<calls::RoomLease>& leases() override { return leases_; }
    QCoro::Task<calls::ChoiceOutcome> choose(calls::DeviceChoice choice) override {
        choices.push_back(choice);
        // The level is stored before the outcome is given, whatever that outcome is, so a pick the
        // room turns down is still remembered.
        if (const auto* level = std::get_if<calls::NoiseSuppressionChoice>(&choice)) {
            auto storing = preference_.setLevel(level->level);
            co_await std::move(storing);
        }
        co_return outcome;
    }
    Stream<double>& microphoneLevels() override { return levels_; }

    calls::ChoiceOutcome outcome = calls::ChoiceOutcome::moved;
    std::vector<calls::DeviceChoice> choices;

private:
    NoiseSuppressionService& preference_;
    Observable<bool> busy_{false};
    Stream<calls::RoomLease> leases_;
    Stream<double> levels_;
};

NoiseSuppressionRunning levelsTestRunning(NoiseSuppressionLevel level, int64_t late, int64_t bad = 0) {
    return NoiseSuppressionRunning{level, late, bad};
}

class NoiseSuppressionLevelsTest : public test::LoopTest {
protected:
    // High must be the remembered level for rooms to be watched and for the launch check to run;
    // tests that need another level set it themselves.
    NoiseSuppressionLevelsTest() {
        runTask(preference.load());
        runTask(preference.setLevel(NoiseSuppressionLevel::high));
    }

    // A failed ASSERT in a helper returns from the helper only, so the calling test would carry
    // on.
    void makeHighReady() { ASSERT_TRUE(runTask(preparation.prepare())); }

    // A room whose drop total goes from `start` to `end`, ending while the
    // engine runs `endLevel`.
    void runRoom(int64_t start, int64_t end, NoiseSuppressionLevel endLevel) {
        engine.now = levelsTestRunning(NoiseSuppressionLevel::high, start);
        calls::RoomLease lease;
        room.leases().add(lease);
        drain();
        engine.now = levelsTestRunning(endLevel, end);
        lease.ended.complete();
        drain();
    }

    // Built in this order because each later member refers to earlier ones; levels comes last, so
    // it goes first on destruction.
    MemoryKeychainStore store;
    NoiseSuppressionService preference{store};
    LevelsTestEngine engine;
    HighPreparation preparation{engine, preference, levelsTestWeights};
    LevelsTestRoom room{preference};
    NoiseSuppressionLevels levels{engine, preparation, room, preference, clock};
};

TEST_F(NoiseSuppressionLevelsTest, HighIsOfferedAsTheModelIsReady) {
    using R = HighReadiness;
    // Only the two undecided states depend on picking: unprepared and unchecked read as unknown
    // until a pick is under way, and then as checking. Refused and failed are not offered, and
    // ready is offered.
    const struct {
        R readiness;
        bool picking;
        HighOffered offered;
    } cases[] = {
        {R::refused, false, HighOffered::notOffered}, {R::failed, true, HighOffered::notOffered},
        {R::ready, false, HighOffered::offered},      {R::preparing, false, HighOffered::checking},
        {R::checking, false, HighOffered::checking},  {R::unprepared, false, HighOffered::unknown},
        {R::unprepared, true, HighOffered::checking}, {R::unchecked, false, HighOffered::unknown},
        {R::unchecked, true, HighOffered::checking},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(highOfferedFor(c.readiness, c.picking), c.offered) << int(c.readiness) << c.picking;
    }
    EXPECT_EQ(levels.highOffered().value(), HighOffered::unknown);
    makeHighReady();
    // The offer follows the readiness by way of the event loop, so it is read only after a drain.
    drain();
    EXPECT_EQ(levels.highOffered().value(), HighOffered::offered);
}

// The count goes up by one for each room whose total rose, however large the rise: 0 to 2 still
// gives 1. The third such room marks High as failed. A room without a rise sets the count back to
// 0 only if it ended on High; one that ended on Medium proves nothing about High and leaves the
// count alone.
TEST_F(NoiseSuppressionLevelsTest, RoomsInARowThatFellBackMarkHighFailed) {
    using L = NoiseSuppressionLevel;
    struct Room {
        int64_t start, end;
        L endLevel;
        int64_t countAfter;
    };
    const struct {
        const char* what;
        std::vector<Room> rooms;
        HighReadiness readiness;
    } cases[] = {
        {"three rises", {{0, 2, L::medium, 1}, {2, 3, L::medium, 2}, {3, 4, L::medium, 3}}, HighReadiness::failed},
        {"a High room without a rise resets",
         {{0, 1, L::medium, 1}, {1, 2, L::medium, 2}, {2, 2, L::high, 0}, {2, 3, L::medium, 1}},
         HighReadiness::ready},
        {"a Medium room without a rise does not reset",
         {{0, 1, L::medium, 1}, {1, 2, L::medium, 2}, {2, 2, L::medium, 2}, {2, 3, L::medium, 3}},
         HighReadiness::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A store, engine and service of its own for each case, so neither the count nor a failed
        // mark carries over.
        MemoryKeychainStore items;
        NoiseSuppressionService prefs(items);
        runTask(prefs.load());
        runTask(prefs.setLevel(L::high));
        LevelsTestEngine scripted;
        HighPreparation prepared(scripted, prefs, levelsTestWeights);
        LevelsTestRoom media(prefs);
        NoiseSuppressionLevels service(scripted, prepared, media, prefs, clock);
        ASSERT_TRUE(runTask(prepared.prepare()));
        for (const Room& r : c.rooms) {
            // Set before the lease is added, because this reading becomes the baseline of the
            // room.
            scripted.now = levelsTestRunning(L::high, r.start);
            calls::RoomLease lease;
            media.leases().add(lease);
            drain();
            // Changed only after the drain has let the baseline be taken; otherwise start and end
            // would read the same total.
            scripted.now = levelsTestRunning(r.endLevel, r.end);
            lease.ended.complete();
            drain();
            EXPECT_EQ(prefs.highDrops(), r.countAfter) << r.start << "→" << r.end;
        }
        EXPECT_EQ(prepared.readiness().value(), c.readiness);
        drain();
        EXPECT_EQ(service.highOffered().value(),
                  c.readiness == HighReadiness::failed ? HighOffered::notOffered : HighOffered::offered);
    }
}

// The late count stays at 0 and one bad sample is added, so the total goes from 0 to 1 and the
// room counts as fallen back.
TEST_F(NoiseSuppressionLevelsTest, BadSamplesRaiseTheDropTotal) {
    makeHighReady();
    engine.now = levelsTestRunning(NoiseSuppressionLevel::high, 0, 0);
    calls::RoomLease lease;
    room.leases().add(lease);
    drain();
    engine.now = levelsTestRunning(NoiseSuppressionLevel::medium, 0, 1);
    lease.ended.complete();
    drain();
    EXPECT_EQ(preference.highDrops(), 1);
}

TEST_F(NoiseSuppressionLevelsTest, TheWatchAnnouncesAFallBackUntilHighIsPickedAgain) {
    makeHighReady();
    engine.now = levelsTestRunning(NoiseSuppressionLevel::high, 5);
    calls::RoomLease lease;
    room.leases().add(lease);
    drain();
    // The total is still 5, the same as the baseline, so this look finds nothing.
    clock.advance(kDropWatchMs);
    drain();
    EXPECT_FALSE(levels.fellBack().value());

    engine.now = levelsTestRunning(NoiseSuppressionLevel::medium, 6);
    clock.advance(kDropWatchMs);
    drain();
    EXPECT_TRUE(levels.fellBack().value());

    // Picking High clears the notice and takes 6 as the new total to compare with. Without that,
    // the next look would compare 6 with 5 and announce the same fall again.
    EXPECT_EQ(runTask(levels.pick(NoiseSuppressionLevel::high)), NoiseSuppressionPick::engaged);
    EXPECT_FALSE(levels.fellBack().value());
    clock.advance(kDropWatchMs);
    drain();
    EXPECT_FALSE(levels.fellBack().value());

    // A further rise in the same room is announced again.
    engine.now = levelsTestRunning(NoiseSuppressionLevel::medium, 7);
    clock.advance(kDropWatchMs);
    drain();
    EXPECT_TRUE(levels.fellBack().value());

    // The end of the room takes the notice down, and the two falls within it count as one room.
    lease.ended.complete();
    drain();
    EXPECT_FALSE(levels.fellBack().value());
    EXPECT_EQ(preference.highDrops(), 1);
}

TEST_F(NoiseSuppressionLevelsTest, NothingIsWatchedWhileTheLevelIsNotHigh) {
    makeHighReady();
    // Overrides the High level set by the fixture; the total then rises from 0 to 3 with no
    // notice.
    runTask(preference.setLevel(NoiseSuppressionLevel::medium));
    engine.now = levelsTestRunning(NoiseSuppressionLevel::medium, 0);
    calls::RoomLease lease;
    room.leases().add(lease);
    drain();
    engine.now = levelsTestRunning(NoiseSuppressionLevel::medium, 3);
    clock.advance(kDropWatchMs);
    drain();
    EXPECT_FALSE(levels.fellBack().value());
    lease.ended.complete();
    drain();
}

TEST_F(NoiseSuppressionLevelsTest, ARoomEndingBeforeItsBaselineIsNotCountedButResets) {
    makeHighReady();
    // One short of the three that mark High as failed, so a wrongly counted room would show in the
    // readiness as well as in the count.
    runTask(preference.setHighDrops(2));
    Completer<void> baseline;
    Completer<void> end;
    // Gates are handed out in call order: the reading at the start of the room waits on the first,
    // the one at its end on the second.
    engine.holds = {baseline, end};
    calls::RoomLease lease;
    room.leases().add(lease);
    drain();
    lease.ended.complete();
    // Lets the closing reading be asked for and take its gate before either gate opens.
    drain();
    engine.now = levelsTestRunning(NoiseSuppressionLevel::high, 9);
    // The end is judged before the baseline's answer arrives.
    end.complete();
    drain();
    // The late baseline must change nothing. With none at the end there was no total to compare 9
    // with, so no rise is counted, but the engine ran High and the count falls from 2 to 0.
    baseline.complete();
    drain();
    EXPECT_EQ(preference.highDrops(), 0);
    EXPECT_EQ(preparation.readiness().value(), HighReadiness::ready);
}

TEST_F(NoiseSuppressionLevelsTest, PicksAnswerWhatTheRoomDid) {
    using O = calls::ChoiceOutcome;
    const struct {
        O outcome;
        NoiseSuppressionPick pick;
    } cases[] = {{O::moved, NoiseSuppressionPick::engaged},
                 {O::onlyRemembered, NoiseSuppressionPick::onlyRemembered},
                 {O::wouldNotTake, NoiseSuppressionPick::wouldNotTake},
                 {O::unavailable, NoiseSuppressionPick::unavailable}};
    for (const auto& c : cases) {
        room.outcome = c.outcome;
        EXPECT_EQ(runTask(levels.pick(NoiseSuppressionLevel::off)), c.pick) << int(c.outcome);
    }
    EXPECT_EQ(preference.level(), NoiseSuppressionLevel::off);
}

TEST_F(NoiseSuppressionLevelsTest, HighIsNotPickedWhenTheModelIsNotUsable) {
    MemoryKeychainStore items;
    // Put into the store before load(), so that the service starts with a failed check already
    // remembered.
    items.set(keychain_keys::noiseSuppressionHighCheck,
              QString::fromStdString(kLevelsTestCheck.markedFailed().toJson().dump()));
    NoiseSuppressionService prefs(items);
    runTask(prefs.load());
    LevelsTestRoom media(prefs);
    HighPreparation prepared(engine, prefs, levelsTestWeights);
    NoiseSuppressionLevels service(engine, prepared, media, prefs, clock);
    EXPECT_EQ(runTask(service.pick(NoiseSuppressionLevel::high)), NoiseSuppressionPick::notOffered);
    // The refusal comes before the room is asked, so no choice reaches it and the remembered level
    // stays as it was.
    EXPECT_TRUE(media.choices.empty());
    EXPECT_EQ(prefs.level(), NoiseSuppressionLevel::medium);
    // Asked again, now that the first pick has already gone through the preparation.
    EXPECT_EQ(runTask(service.pick(NoiseSuppressionLevel::high)), NoiseSuppressionPick::notOffered);
}

TEST_F(NoiseSuppressionLevelsTest, WithoutANativeSideNothingFallsBackAndHighIsNotOffered) {
    NoiseSuppressionEngine absent(nullptr);
    HighPreparation prepared(absent, preference, levelsTestWeights);
    NoiseSuppressionLevels service(absent, prepared, room, preference, clock);
    EXPECT_FALSE(runTask(service.isAvailable()));
    // The fixture's own levels object listens to this room too and shares the preference. Its
    // engine reports no running state here, so neither object can add to the count.
    calls::RoomLease lease;
    room.leases().add(lease);
    drain();
    clock.advance(3 * kDropWatchMs);
    drain();
    EXPECT_FALSE(service.fellBack().value());
    lease.ended.complete();
    drain();
    EXPECT_EQ(preference.highDrops(), 0);
    // The pick is what makes the preparation try the engine; with no native side it ends as
    // refused, and the offer follows.
    EXPECT_EQ(runTask(service.pick(NoiseSuppressionLevel::high)), NoiseSuppressionPick::notOffered);
    EXPECT_EQ(prepared.readiness().value(), HighReadiness::refused);
    drain();
    EXPECT_EQ(service.highOffered().value(), HighOffered::notOffered);
    // Levels other than High need no model, so this pick goes through to the room and is stored.
    room.outcome = calls::ChoiceOutcome::onlyRemembered;
    EXPECT_EQ(runTask(service.pick(NoiseSuppressionLevel::medium)), NoiseSuppressionPick::onlyRemembered);
    EXPECT_EQ(preference.level(), NoiseSuppressionLevel::medium);
}

TEST_F(NoiseSuppressionLevelsTest, TheLaunchCheckWaitsForTheRoomToBeReleased) {
    room.busy().set(true);
    // Held as a task, because it cannot finish while the room is busy.
    auto launch = levels.atLaunch();
    drain();
    // The weights are already handed over by now, which moves the readiness to unchecked; only the
    // check itself waits for the room.
    EXPECT_EQ(preparation.readiness().value(), HighReadiness::unchecked);
    EXPECT_EQ(engine.checkCalls, 0);
    room.busy().set(false);
    runTask(std::move(launch));
    EXPECT_EQ(engine.checkCalls, 1);
    EXPECT_EQ(preparation.readiness().value(), HighReadiness::ready);
}

TEST_F(NoiseSuppressionLevelsTest, TheLaunchDoesNothingWithoutHighRemembered) {
    runTask(preference.setLevel(NoiseSuppressionLevel::medium));
    runTask(levels.atLaunch());
    // Still unprepared: with Medium remembered, the launch does not even hand over the weights.
    EXPECT_EQ(preparation.readiness().value(), HighReadiness::unprepared);
}

}  // namespace
}  // namespace kavru
