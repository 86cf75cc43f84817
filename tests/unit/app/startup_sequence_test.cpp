// The program's start over the real composition root, a temporary folder,
// a memory keychain and a fake window.

#include "app/composition.h"
#include "app/leave_rooms.h"
#include "app/self_update.h"
#include "app/stand_ins.h"
#include "core/calls/push_to_talk.h"
#include "core/calls/toggle_shortcuts.h"
#include "app/startup_sequence.h"
#include "app/window_placement.h"
#include "base/async/completer.h"
#include "base/registry/service_registry.h"
#include "core/settings/keychain_keys.h"
#include "core/settings/language_prefs.h"
#include "core/settings/shortcut_prefs.h"
#include "features/shell/shell_ports.h"
#include "core/storage/storage_paths.h"
#include "platform/keychain/memory_keychain_store.h"
#include "platform/window/fake_window_manager.h"
#include "tests/support/loop_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <gmock/gmock.h>

#include <clocale>

namespace kavru {
namespace {

// The tests run the whole start over the real composeServices, with fakes only at the edges:
// keychain, window, updater and view. The fixture points the user folders at a temporary
// directory, a test then prepares stored values or files, builds a StartupSequence and runs it to
// its end. What happened is read from the steps begun, the registry, the fake window and this
// view. A start that stops early shows as one failure and no root view; a start that gets through
// shows the root view once and no failure. Stored values and files must be in place before run(),
// because the steps read them then.
class RecordingView final : public StartupView {
public:
    void showRootView() override { ++rootShown; }
    void showStartupFailure(const StartupFailure& f) override { failures.push_back(f); }
    int rootShown = 0;
    std::vector<StartupFailure> failures;
};

class StartupSequenceTest : public test::LoopTest {
protected:
    StartupSequenceTest() {
        // Set before a test composes services or asks for a storage path, so the start works in
        // the temporary folder and not in the user's own. The variables belong to the whole
        // process, so each new fixture sets them again for its own folder.
        qputenv("XDG_DATA_HOME", QDir(dir.path()).filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(dir.path()).filePath("config").toUtf8());
        qputenv("XDG_CACHE_HOME", QDir(dir.path()).filePath("cache").toUtf8());
    }

    StartupSequence sequence(std::unique_ptr<MemoryKeychainStore> keychain) {
        return sequenceOver(std::shared_ptr<KeychainStore>(std::move(keychain)));
    }

    StartupSequence sequenceOver(std::shared_ptr<KeychainStore> keychain) {
        // The lambda holds the fixture by pointer and the keychain by shared ownership, so the
        // sequence it goes into must not outlive the fixture.
        auto compose = [this, keychain = std::move(keychain)](ServiceRegistry& r) mutable {
            CompositionInputs in;
            // The clock belongs to the fixture, so the shared pointer gets a deleter that does
            // nothing; the default one would free a member.
            in.platform.clock = std::shared_ptr<Clock>(&clock, [](Clock*) {});
            // The composition wants to own its keychain, so it gets a thin wrapper while the store
            // behind it stays shared.
            in.platform.keychain = std::make_unique<ForwardingKeychain>(keychain);
            in.platform.window = window;
            in.platform.selfUpdateRunner = std::make_unique<NoUpdateFramework>();
            in.apiBaseUrl = QStringLiteral("http://127.0.0.1:9");
            composeServices(r, std::move(in));
        };
        return StartupSequence(registry, compose, *window, view);
    }

    // Hands the test's keychain to the registry while the test keeps it.
    class ForwardingKeychain final : public KeychainStore {
    public:
        explicit ForwardingKeychain(std::shared_ptr<KeychainStore> store) : store_(std::move(store)) {}
        QCoro::Task<std::optional<QString>> read(QString key) override { return store_->read(std::move(key)); }
        QCoro::Task<> write(QString key, QString value) override {
            return store_->write(std::move(key), std::move(value));
        }
        QCoro::Task<> remove(QString key) override { return store_->remove(std::move(key)); }

    private:
        std::shared_ptr<KeychainStore> store_;
    };

    // Declared before the registry so that it is destroyed after it: the services are gone before
    // the folder with their files is removed.
    QTemporaryDir dir;
    std::shared_ptr<FakeWindowManager> window = std::make_shared<FakeWindowManager>();
    ServiceRegistry registry;
    RecordingView view;
};

TEST_F(StartupSequenceTest, EveryStepRunsInOrderAndTheRootViewComesLast) {
    auto keychain = std::make_unique<MemoryKeychainStore>();
    keychain->set("window_placement", R"({"x":30,"y":40,"w":800,"h":600,"max":true})");
    auto start = sequence(std::move(keychain));
    // Takes the numeric format from the environment, which may use a decimal comma, so that the
    // check for "C" below has something to prove.
    std::setlocale(LC_NUMERIC, "");
    runTask(start.run());
    EXPECT_TRUE(start.finished());
    EXPECT_EQ(start.stepsBegun(), StartupSequence::stepNames());
    // The count is fixed as well as the order, so a step added to or removed from the list has to
    // be changed here too.
    EXPECT_EQ(start.stepsBegun().size(), 16);
    EXPECT_EQ(view.rootShown, 1);
    EXPECT_TRUE(view.failures.empty());
    // A null second argument only asks for the current locale and changes nothing.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(window->minimumSize, QSizeF(720, 480));
    // The stored placement was maximised before the root view was shown.
    EXPECT_EQ(window->rect, QRectF(30, 40, 800, 600));
    // The stored "max" leads to one maximise call, while the rectangle keeps the stored normal
    // bounds.
    EXPECT_EQ(window->maximizeCalls, 1);
    EXPECT_TRUE(registry.isRegistered<WindowStateService>());
    // The media folder is ready, private to the user.
    const QFileInfo media(storage::mediaStoreFolders().first());
    EXPECT_TRUE(media.isDir());
    // The mask keeps just the read bits of group and others, and neither may be set.
    EXPECT_EQ(media.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

// Every step that ended has its time, in order; the finished start has all.
TEST_F(StartupSequenceTest, EveryStepIsTimedInOrder) {
    auto start = sequence(std::make_unique<MemoryKeychainStore>());
    runTask(start.run());
    ASSERT_TRUE(start.finished());
    QStringList timed;
    for (const StartupStepTime& time : start.stepTimes()) {
        timed << time.step;
        // A quick step may measure as 0.0, so zero is allowed and only a negative time is wrong.
        EXPECT_GE(time.ms, 0.0) << qPrintable(time.step);
    }
    EXPECT_EQ(timed, StartupSequence::stepNames());
}

// Answers the theme-mode and language reads only once both have been asked:
// a start that read its preferences one after another would wait forever.
class BothAskedStartupKeychain final : public KeychainStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (key == QLatin1String(keychain_keys::themeMode) || key == QLatin1String(keychain_keys::languageChoice)) {
            held_ << key;
            // The first key makes the set 1 and waits; the second makes it 2 and posts the answer.
            // The zero timer lets the second reader begin waiting before both are released. The
            // lambda completes a copy of answer_, which releases those who wait on the original.
            if (held_.size() == 2) QTimer::singleShot(0, [answer = answer_]() mutable { answer.complete(); });
            auto waiting = answer_.future();
            co_await std::move(waiting);
            co_return key == QLatin1String(keychain_keys::themeMode) ? std::optional<QString>(QStringLiteral("dark"))
                                                                     : std::nullopt;
        }
        auto reading = store_.read(std::move(key));
        co_return co_await std::move(reading);
    }
    QCoro::Task<> write(QString key, QString value) override { return store_.write(std::move(key), std::move(value)); }
    QCoro::Task<> remove(QString key) override { return store_.remove(std::move(key)); }

private:
    MemoryKeychainStore store_;
    // A set, so asking twice for the same key does not pass for both keys having been asked.
    QSet<QString> held_;
    Completer<void> answer_;
};

TEST_F(StartupSequenceTest, ThePreferencesReadTheKeychainTogether) {
    auto start = sequenceOver(std::make_shared<BothAskedStartupKeychain>());
    // The limit turns an endless wait into a failed test: with reads one after another the second
    // key would never be asked for.
    runTask(start.run(), std::chrono::seconds(5));
    EXPECT_TRUE(start.finished());
    // The dark value comes from the held read, so the start used the answer and did not fall back
    // to a default.
    EXPECT_EQ(registry.get<ThemeModeService>().mode(), ThemeMode::dark);
}

// A media folder that cannot be made stops the start before the root view.
TEST_F(StartupSequenceTest, AnUnusableMediaFolderStopsTheStartBeforeTheRootView) {
    const QString media = storage::mediaStoreFolders().first();
    // The parent folder has to exist, or the blocking file could not be created in it.
    QDir().mkpath(QFileInfo(media).absolutePath());
    // A plain file at the folder's own path keeps the folder from being made.
    QFile blocker(media);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto start = sequence(std::make_unique<MemoryKeychainStore>());
    runTask(start.run());
    EXPECT_FALSE(start.finished());
    ASSERT_EQ(view.failures.size(), 1u);
    EXPECT_EQ(view.failures[0].step, "audio, sections, emoji and media");
    // The failing step is also the last one begun, so no step ran after it.
    EXPECT_EQ(start.stepsBegun().last(), "audio, sections, emoji and media");
    EXPECT_EQ(view.rootShown, 0);
}

TEST_F(StartupSequenceTest, FailingKeychainReadsStillReachTheRootViewWithDefaults) {
    auto keychain = std::make_unique<MemoryKeychainStore>();
    // The reads fail outright here, which is not the same as finding nothing stored; the start
    // treats both as a reason to use defaults.
    keychain->failAll(MemoryKeychainStore::Op::read);
    auto start = sequence(std::move(keychain));
    runTask(start.run());
    EXPECT_TRUE(start.finished());
    EXPECT_EQ(view.rootShown, 1);
    EXPECT_EQ(registry.get<ThemeModeService>().mode(), ThemeMode::system);
    // With no placement to read, the window's bounds are left alone.
    EXPECT_TRUE(window->boundsSet.empty());
}

TEST_F(StartupSequenceTest, AnUnopenableDatabaseStopsTheStartThere) {
    const QString root = storage::sharedStorageRoot();
    QDir().mkpath(root);
    QFile file(QDir(root).filePath("mavrel.db"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists but its 8192 bytes are no database, so the step has to fail on opening it
    // and not create a new one.
    file.write(QByteArray(8192, 'x'));
    file.close();
    auto keychain = std::make_unique<MemoryKeychainStore>();
    // A valid placement is stored on purpose: without it, the empty list of bounds below could
    // just mean there was nothing to restore.
    keychain->set("window_placement", R"({"x":30,"y":40,"w":800,"h":600,"max":false})");
    auto start = sequence(std::move(keychain));
    runTask(start.run());
    EXPECT_FALSE(start.finished());
    EXPECT_EQ(start.stepsBegun().last(), "database");
    // The database is the fifth step, so the four before it were begun and the other eleven were
    // not.
    EXPECT_EQ(start.stepsBegun().size(), 5);
    ASSERT_EQ(view.failures.size(), 1u);
    EXPECT_EQ(view.failures[0].step, "database");
    EXPECT_FALSE(view.failures[0].error.isEmpty());
    // The error is reported as a single line, whatever the cause looked like.
    EXPECT_FALSE(view.failures[0].error.contains('\n'));
    EXPECT_EQ(view.rootShown, 0);
    // The placement step never ran.
    EXPECT_TRUE(window->boundsSet.empty());
    EXPECT_FALSE(registry.isRegistered<WindowStateService>());
}

// The call engine's launch steps start their services; the toggle
// shortcuts get look-ups that find the call controller and the voice room
// only when a shortcut fires.
TEST_F(StartupSequenceTest, TheCallLaunchStepsStartPushToTalkAndTheToggleShortcuts) {
    auto keychain = std::make_unique<MemoryKeychainStore>();
    keychain->set("push_to_talk", R"({"mode":"pushToTalk","shortcut":{"kind":"mouse","button":"back"}})");
    keychain->set("toggle_shortcuts", R"({"mute":{"kind":"mouse","button":"forward"}})");
    auto start = sequence(std::move(keychain));
    runTask(start.run());
    ASSERT_TRUE(start.finished());
    // Both start from what the user stored, read before they start.
    EXPECT_TRUE(registry.get<PushToTalkService>().isOn());
    // Only mute was stored, so mute counts as recorded and deafen does not.
    EXPECT_TRUE(registry.get<ToggleShortcutService>().isRecorded(ToggleAction::mute));
    EXPECT_FALSE(registry.get<ToggleShortcutService>().isRecorded(ToggleAction::deafen));
    // The stored settings and the engine's own objects are separate services; having a shortcut
    // recorded does not by itself mean that the engine started listening.
    EXPECT_TRUE(registry.get<calls::PushToTalk>().started());
    EXPECT_TRUE(registry.get<calls::ToggleShortcuts>().started());
    // Started, the toggles have not looked the controllers up.
    EXPECT_FALSE(registry.isMade<calls::CallToggles>());
    // isMade asks without creating. A get here would build the service and spoil the check.
    EXPECT_FALSE(registry.isMade<calls::VoiceRoomToggles>());
    // Push-to-talk is on with the back button and nothing is held: the talk gate is closed.
    EXPECT_EQ(registry.get<calls::PushToTalk>().gate(), false);
}

// The host's updater, failing in one of three ways.
class FailingUpdater final : public SelfUpdateRunner {
public:
    enum class When { atStart, atTheFirstQuestion, afterTheRootView };
    explicit FailingUpdater(When when) : when_(when) {}
    void start(HostCall) override {
        ++starts;
        // Thrown straight out of a plain function, so this failure hits the caller during the call
        // itself.
        if (when_ == When::atStart) throw std::runtime_error("no updater");
    }
    QCoro::Task<QVariant> state() override {
        // Thrown inside a coroutine, so it travels in the returned task and appears when that task
        // is awaited.
        if (when_ == When::atTheFirstQuestion) throw std::runtime_error("the updater did not answer");
        // The answer stays open until the test completes or fails it, so a start that waited for
        // it would never finish.
        auto waiting = answer.future();
        co_return co_await std::move(waiting);
    }
    QCoro::Task<QVariant> install() override { co_return QVariant(); }
    QCoro::Task<> later() override { co_return; }

    int starts = 0;
    Completer<QVariant> answer;

private:
    When when_;
};

TEST_F(StartupSequenceTest, AFailingSelfUpdateStartStillReachesTheRootView) {
    using When = FailingUpdater::When;
    for (When when : {When::atStart, When::atTheFirstQuestion, When::afterTheRootView}) {
        SCOPED_TRACE(static_cast<int>(when));
        // Each round gets its own registry and view, so services and counts of one round cannot
        // reach the next.
        ServiceRegistry fresh;
        RecordingView shown;
        auto updater = std::make_unique<FailingUpdater>(when);
        // Kept because the composition takes ownership of the updater; the pointer holds as long
        // as the registry keeps SelfUpdate and its runner.
        FailingUpdater* runner = updater.get();
        // The updater is taken by reference and moved out, so this composition can run only once
        // per round.
        auto compose = [this, &updater](ServiceRegistry& r) {
            CompositionInputs in;
            in.platform.clock = std::shared_ptr<Clock>(&clock, [](Clock*) {});
            in.platform.keychain = std::make_unique<MemoryKeychainStore>();
            in.platform.window = window;
            in.platform.selfUpdateRunner = std::move(updater);
            in.apiBaseUrl = QStringLiteral("http://127.0.0.1:9");
            composeServices(r, std::move(in));
        };
        StartupSequence start(fresh, compose, *window, shown);
        // In the last round this returns while the updater's answer is still open, so the start
        // does not wait for it.
        runTask(start.run());
        EXPECT_EQ(runner->starts, 1);
        if (when == When::afterTheRootView)
            runner->answer.fail(std::make_exception_ptr(std::runtime_error("the updater went away")));
        // Gives the late failure a chance to arrive before the checks, which then show that it
        // neither reaches the view nor undoes the finished start.
        drain();
        EXPECT_TRUE(start.finished());
        EXPECT_FALSE(start.failure().has_value());
        EXPECT_EQ(shown.rootShown, 1);
        EXPECT_TRUE(shown.failures.empty());
        // In all three rounds the self-update keeps its default state, so a failing updater looks
        // like having no update.
        EXPECT_EQ(fresh.get<SelfUpdate>().value(), SelfUpdateState{});
    }
}

class CountingExit final : public RoomExit {
public:
    QCoro::Task<> leave() override {
        // Counted before the wait, so the test can tell an exit that has begun from one that has
        // finished.
        ++started;
        auto waiting = done.future();
        co_await waiting;
    }
    int started = 0;
    Completer<void> done;
};

TEST_F(StartupSequenceTest, LeaveRoomsStartsBothAndWaitsForBoth) {
    NothingToLeave none;
    LeaveRooms idle(none, none);
    // With nothing to leave on either side, run() must end by itself.
    runTask(idle.run());

    CountingExit room;
    CountingExit call;
    LeaveRooms both(room, call);
    bool finished = false;
    // The coroutine reads its captures through this lambda object, so the lambda is kept in a
    // variable that lives until the task is done.
    auto running = [&]() -> QCoro::Task<> {
        auto r = both.run();
        co_await r;
        finished = true;
    };
    auto task = running();
    // Both exits have begun before either is completed and without a drain, so neither waits for
    // the other.
    EXPECT_EQ(room.started, 1);
    EXPECT_EQ(call.started, 1);
    // The second exit is completed first. If LeaveRooms ended with whichever came first, finished
    // would already be true after the drain.
    call.done.complete();
    drain();
    EXPECT_FALSE(finished);
    room.done.complete();
    runTask(std::move(task));
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace kavru
