/*
 * Checks how the High level of noise suppression becomes usable. Its weights are loaded and handed
 * to the engine, a stored self-check of the same build is reused or a new one is run, and the
 * outcome is kept in the keychain. Rooms that fall back are then counted against it. Most of this
 * runs on a scripted engine whose answers each test chooses. The last tests join the real client,
 * plugin, processor and engine over linked messengers.
 */
#include "base/channels/linked_messengers.h"
#include "base/channels/method_channel.h"
#include "base/log/log.h"
#include "core/calls/high_preparation.h"
#include "core/calls/noise_suppression_engine.h"
#include "core/settings/keychain_keys.h"
#include "noise_suppression/plugin.h"
#include "noise_suppression/processor.h"
#include "noise_suppression/testing/synthetic_weights.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace kavru {
namespace {

// The build text equals the one that ScriptedEngine reports, so a stored copy of this counts as a
// check of the running build.
const HighCheck kPassed{true, 1.2, 0, 4.5, "high-r1-aa"};

// An engine whose answers the test sets; the self-check can be held open.
class ScriptedEngine final : public NoiseSuppressionEngine {
public:
    // The base gets no messenger; the three calls that the preparation tests use are answered
    // below.
    ScriptedEngine() : NoiseSuppressionEngine(nullptr) {}
    QCoro::Task<bool> prepareHigh(QByteArray weights) override {
        ++prepareCalls;
        handed = weights;
        co_return prepares;
    }
    QCoro::Task<std::optional<QString>> engineBuild() override { co_return build; }
    // Counts the call first, then waits at the gate if one is set. It answers from the queue while
    // that has entries and after that from the fixed answer. Counting first makes a held call
    // visible.
    QCoro::Task<std::optional<HighCheck>> checkHigh() override {
        ++checkCalls;
        if (gate) {
            auto waiting = gate->future();
            co_await std::move(waiting);
        }
        if (!checks.empty()) {
            std::optional<HighCheck> next = checks.front();
            checks.pop_front();
            co_return next;
        }
        std::optional<HighCheck> answer = check;  // a copy: `check` answers every call
        co_return answer;
    }
    bool prepares = true;
    std::optional<QString> build = QStringLiteral("high-r1-aa");
    std::optional<HighCheck> check = kPassed;
    // Answers for the next self-checks, before `check`.
    std::deque<std::optional<HighCheck>> checks;
    // Empty lets self-checks run straight through. When set, they wait until the test completes
    // it.
    std::optional<Completer<void>> gate;
    int prepareCalls = 0;
    int checkCalls = 0;
    QByteArray handed;
};

QCoro::Task<QByteArray> someWeights() {
    co_return QByteArray("weights");
}

QCoro::Task<QByteArray> unreadable() {
    throw std::runtime_error("no such asset");
    // Never reached, but it makes the function a coroutine, so the error travels in the task and
    // appears where it is awaited, not at the call.
    co_return QByteArray();
}

class Preparation : public test::LoopTest {
protected:
    MemoryKeychainStore store;
    NoiseSuppressionService preference{store};
    ScriptedEngine engine;
};

// Builds the text as it is kept in the keychain: the check's own fields with the count of
// fallen-back rooms beside them.
QString storedItem(const HighCheck& check, int drops) {
    nlohmann::ordered_json json = check.toJson();
    json["drops"] = drops;
    return QString::fromStdString(json.dump());
}

// Each row is run in two stages. The first loads the weights and looks at the stored check without
// running a new one; the second may run it. A stored result of the same build decides at once,
// even a failed one, while a result of another build or unreadable text leads to a new check.
TEST_F(Preparation, ReadinessFollowsTheLoadTheStoredCheckAndTheSelfCheck) {
    const struct {
        const char* what;
        bool readable;
        bool prepares;
        std::optional<QString> stored;
        std::optional<HighCheck> check;
        HighReadiness afterLoad;
        HighReadiness afterPrepare;
        // How often the self-check runs in total: 2 when the first run fails, since it is tried
        // once more, but 1 when no result comes back at all.
        int checkCalls;
    } cases[] = {
        {"weights unreadable", false, true, std::nullopt, kPassed, HighReadiness::refused, HighReadiness::refused, 0},
        {"host refuses", true, false, std::nullopt, kPassed, HighReadiness::refused, HighReadiness::refused, 0},
        {"stored passed check of this build", true, true, storedItem(kPassed, 1), std::nullopt, HighReadiness::ready,
         HighReadiness::ready, 0},
        {"stored failed check of this build", true, true, storedItem(kPassed.markedFailed(), 0), kPassed,
         HighReadiness::failed, HighReadiness::failed, 0},
        {"stored check of another build", true, true, storedItem(HighCheck{true, 1, 0, 2, "high-r1-bb"}, 2), kPassed,
         HighReadiness::unchecked, HighReadiness::ready, 1},
        {"stored item not JSON", true, true, QStringLiteral("{passed"), kPassed, HighReadiness::unchecked,
         HighReadiness::ready, 1},
        {"nothing stored, check fails twice", true, true, std::nullopt, kPassed.markedFailed(),
         HighReadiness::unchecked, HighReadiness::failed, 2},
        {"nothing stored, no check", true, true, std::nullopt, std::nullopt, HighReadiness::unchecked,
         HighReadiness::failed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryKeychainStore items;
        if (c.stored) {
            // Stored before the service is made, so the item is there whenever the service reads
            // it.
            items.set(keychain_keys::noiseSuppressionHighCheck, *c.stored);
        }
        NoiseSuppressionService prefs(items);
        ScriptedEngine scripted;
        scripted.prepares = c.prepares;
        scripted.check = c.check;
        QStringList logged;
        // The sink writes into this round's list, so the previous one is put back below before the
        // list goes away.
        const auto previous = log::setSink([&](log::Level, const QString& line) { logged << line; });
        HighPreparation preparation(scripted, prefs, c.readable ? someWeights : unreadable);
        runTask(preparation.prepareLeavingCheck());
        EXPECT_EQ(preparation.readiness().value(), c.afterLoad);
        const bool ready = runTask(preparation.prepare());
        log::setSink(previous);
        EXPECT_EQ(ready, c.afterPrepare == HighReadiness::ready);
        EXPECT_EQ(preparation.readiness().value(), c.afterPrepare);
        EXPECT_EQ(scripted.checkCalls, c.checkCalls);
        // Both stages and later calls share one load, so the engine gets the weights once.
        // Unreadable weights never reach it.
        EXPECT_EQ(scripted.prepareCalls, c.readable ? 1 : 0);
        if (!c.readable) {
            ASSERT_FALSE(logged.isEmpty());
            EXPECT_TRUE(logged.join("\n").contains("High's weights could not be read: no such asset"));
        }
        // A new result replaces the stored one and starts the count again: the row with another
        // build goes in with 2 drops and comes out with 0. The row without a result has nothing to
        // compare.
        if (c.checkCalls > 0 && c.check) {
            ASSERT_TRUE(prefs.highCheck().has_value());
            EXPECT_EQ(*prefs.highCheck(), *c.check);
            EXPECT_EQ(prefs.highDrops(), 0);
            EXPECT_TRUE(items.get(keychain_keys::noiseSuppressionHighCheck).has_value());
        }
        // Later calls answer from the same outcome.
        EXPECT_EQ(runTask(preparation.prepare()), ready);
        EXPECT_EQ(scripted.checkCalls, c.checkCalls);
    }
}

// A check that does not pass is run once more, and the second run is what
// is stored and decides.
TEST_F(Preparation, AFailedCheckIsRetriedOnceBeforeItIsStored) {
    // The three results differ in their numbers, so the comparison shows exactly which run was
    // stored.
    const HighCheck late{false, 1.2, 1, 31.0, "high-r1-aa", "normal"};
    const HighCheck fine{true, 1.3, 0, 6.0, "high-r1-aa", "normal"};
    const HighCheck lateAgain{false, 1.4, 2, 40.0, "high-r1-aa", "normal"};
    const struct {
        const char* what;
        std::deque<std::optional<HighCheck>> answers;
        HighReadiness readiness;
        HighCheck stored;
    } cases[] = {
        {"late, then fine", {late, fine, lateAgain}, HighReadiness::ready, fine},
        {"late twice", {late, lateAgain, fine}, HighReadiness::failed, lateAgain},
        {"late, then nothing", {late, std::nullopt, fine}, HighReadiness::failed, late},
        {"fine at once", {fine, lateAgain, lateAgain}, HighReadiness::ready, fine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryKeychainStore items;
        NoiseSuppressionService prefs(items);
        ScriptedEngine scripted;
        scripted.checks = c.answers;
        HighPreparation preparation(scripted, prefs, someWeights);
        EXPECT_EQ(runTask(preparation.prepare()), c.readiness == HighReadiness::ready);
        EXPECT_EQ(preparation.readiness().value(), c.readiness);
        ASSERT_TRUE(prefs.highCheck().has_value());
        EXPECT_EQ(*prefs.highCheck(), c.stored);
        // Reads the keychain item itself, so the test also proves that the result was written and
        // not just remembered by the service.
        const auto stored =
            NoiseSuppressionService::parseStoredCheck(*items.get(keychain_keys::noiseSuppressionHighCheck));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->check, c.stored);
    }
}

TEST_F(Preparation, ConcurrentCallersShareOneLoadAndOneCheck) {
    engine.gate.emplace();
    HighPreparation preparation(engine, preference, someWeights);
    std::vector<bool> answers;
    // The coroutine reaches its captures through this lambda object, so the lambda has to live
    // until the tasks below have finished.
    auto ask = [&](HighPreparation& p) -> QCoro::Task<> {
        auto asking = p.prepare();
        answers.push_back(co_await std::move(asking));
    };
    // All three calls begin while the gate is closed, so they overlap. The counts at the end show
    // that they caused one load and one check between them.
    auto first = ask(preparation);
    auto second = ask(preparation);
    auto third = preparation.prepareLeavingCheck();
    drain();
    EXPECT_EQ(preparation.readiness().value(), HighReadiness::checking);
    engine.gate->complete();
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(third));
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_EQ(engine.prepareCalls, 1);
    EXPECT_EQ(engine.checkCalls, 1);
    EXPECT_EQ(engine.handed, QByteArray("weights"));
}

// Only fallen-back rooms in a row count: 1, 2, then a room that kept High sets it to 0, and 1, 2,
// 3 ends in failed. From then on the count stays at 3, whatever the later rooms do.
TEST_F(Preparation, ThreeFallenBackRoomsInARowMarkHighFailed) {
    HighPreparation preparation(engine, preference, someWeights);
    ASSERT_TRUE(runTask(preparation.prepare()));
    const struct {
        bool fellBack;
        int64_t drops;
        HighReadiness readiness;
    } rooms[] = {
        {true, 1, HighReadiness::ready},  {true, 2, HighReadiness::ready},   {false, 0, HighReadiness::ready},
        {true, 1, HighReadiness::ready},  {true, 2, HighReadiness::ready},   {true, 3, HighReadiness::failed},
        {true, 3, HighReadiness::failed}, {false, 3, HighReadiness::failed},
    };
    int room = 0;
    for (const auto& r : rooms) {
        runTask(preparation.sessionEnded(r.fellBack));
        EXPECT_EQ(preference.highDrops(), r.drops) << "room " << room;
        EXPECT_EQ(preparation.readiness().value(), r.readiness) << "room " << room;
        ++room;
    }
    ASSERT_TRUE(preference.highCheck().has_value());
    EXPECT_FALSE(preference.highCheck()->passed);
    const auto stored = NoiseSuppressionService::parseStoredCheck(*store.get(keychain_keys::noiseSuppressionHighCheck));
    ASSERT_TRUE(stored.has_value());
    // Only the verdict changes: the stored check is the passed one marked as failed, with its
    // build and measurements as markedFailed leaves them.
    EXPECT_EQ(stored->check, kPassed.markedFailed());
    EXPECT_EQ(stored->drops, 3);
    EXPECT_FALSE(runTask(preparation.prepare()));
}

// The engine refuses the weights, so High was never in use. A fallen-back room then says nothing
// about it: no count is raised and no item is written.
TEST_F(Preparation, NothingIsCountedUnlessReady) {
    engine.prepares = false;
    HighPreparation preparation(engine, preference, someWeights);
    ASSERT_FALSE(runTask(preparation.prepare()));
    runTask(preparation.sessionEnded(true));
    EXPECT_EQ(preference.highDrops(), 0);
    EXPECT_FALSE(store.get(keychain_keys::noiseSuppressionHighCheck).has_value());
}

// A desktop without real-time scheduling for this user.
class PreparationRealtime final : public ns::RealtimeScheduling {
public:
    // Always refused, which is why the end-to-end check is expected to be stored with priority
    // "normal".
    bool makeThisThreadRealtime() override { return false; }
};

// The whole way: the application's client and preparation, the host's
// plugin, a fresh engine and a fake capture path.
class NoiseSuppressionEndToEnd : public test::LoopTest {
protected:
    NoiseSuppressionEndToEnd() { hook.install(&capture); }

    ns::ManualNsClock nsClock;
    ns::Engine nsEngine{nsClock};
    platform::FakeCapturePath capture;
    platform::CaptureHookSlot hook;
    PreparationRealtime realtime;
    ns::KavruNsProcessor processor{nsEngine, hook, realtime};
    LinkedMessengers link;
    ns::KavruNoiseSuppressionPlugin plugin{link.host(), processor, true};
    NoiseSuppressionEngine client{link.app()};
    MethodChannel diagnostics{QStringLiteral("kavru_noise_suppression"), link.app()};
    MemoryKeychainStore store;
    NoiseSuppressionService preference{store};
};

QCoro::Task<QByteArray> seededWeights() {
    const std::vector<uint8_t> blob = ns::testing::seededWeights(16);
    // The bytes are copied into the array, so the vector may go away when the coroutine ends.
    co_return QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
}

// Prepares High with a real self-check, turns it on, then makes its frames slow. The level asked
// for stays High, but the one reported as running has to be medium.
TEST_F(NoiseSuppressionEndToEnd, HighIsPreparedCheckedEngagedAndFallsBackWhenSlow) {
    HighPreparation preparation(client, preference, seededWeights);
    // The real check does its work here, so it gets a limit of 120 seconds. The rest of the test
    // makes sense only if it passes.
    ASSERT_TRUE(runTask(preparation.prepare(), std::chrono::seconds(120)));
    ASSERT_TRUE(preference.highCheck().has_value());
    EXPECT_TRUE(preference.highCheck()->passed);
    EXPECT_EQ(std::optional<QString>(preference.highCheck()->build), runTask(client.engineBuild()));
    EXPECT_TRUE(preference.highCheck()->build.startsWith("high-r1-"));
    EXPECT_EQ(preference.highCheck()->priority, "normal") << "kept at normal priority, and stored so";

    EXPECT_EQ(runTask(client.setLevel(NoiseSuppressionLevel::high)), NoiseSuppressionOutcome::engaged);
    // The fault has to be in place before the buffers below are delivered, since those are what
    // run into it.
    ASSERT_EQ(runTask(diagnostics.invokeMethod("injectHighFault", QVariantMap{{"kind", "slowFrame"}})), true);
    for (int k = 0; k < 12; ++k) {
        // The level of the 480 samples changes from buffer to buffer: 800, 1600, 2400, 3200, then
        // 800 again.
        platform::VectorAudioBuffer buffer({std::vector<float>(480, 800.0f * (k % 4 + 1))});
        capture.deliver(buffer);
    }
    const std::optional<NoiseSuppressionRunning> running = runTask(client.running());
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(*running, (NoiseSuppressionRunning{NoiseSuppressionLevel::medium, 1, 0}));
}

// The bundled weights cannot be read here, so High ends as refused. Asking for it then gives
// medium instead, while turning suppression off still works as usual.
TEST_F(NoiseSuppressionEndToEnd, WithoutTheAssetHighIsRefused) {
    HighPreparation preparation(client, preference, HighPreparation::readBundledWeights);
    EXPECT_FALSE(runTask(preparation.prepare()));
    EXPECT_EQ(preparation.readiness().value(), HighReadiness::refused);
    EXPECT_EQ(runTask(client.setLevel(NoiseSuppressionLevel::high)), NoiseSuppressionOutcome::mediumInstead);
    EXPECT_EQ(runTask(client.setLevel(NoiseSuppressionLevel::off)), NoiseSuppressionOutcome::engaged);
}

}  // namespace
}  // namespace kavru
