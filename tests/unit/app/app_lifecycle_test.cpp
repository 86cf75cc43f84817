// The lifecycle service: the window state it publishes, what it does to the
// socket and the database, the confirmation against the window, and full
// screen for the share view.

#include "app/app_lifecycle.h"
#include "core/constants/app_constants.h"
#include "base/async/completer.h"
#include "base/log/log.h"
#include "platform/window/fake_window_manager.h"
#include "tests/support/loop_test.h"

#include <gmock/gmock.h>

namespace kavru {
namespace {

// A socket that closes after its grace on the manual clock.
class FakeSocket final : public LifecycleSocket {
public:
    explicit FakeSocket(Clock& clock) : clock_(clock) {}
    void onAppPaused(int64_t graceMs) override {
        // Keeps the length of the grace for the test and arms the closing on the manual clock, so
        // closed turns true when the test moves the clock far enough. A resume before that cancels
        // the timer.
        pauses.push_back(graceMs);
        pending_ = clock_.singleShot(graceMs, [this] { closed = true; });
    }
    void onAppResumed() override {
        ++resumes;
        pending_.cancel();
        closed = false;
    }
    std::vector<int64_t> pauses;
    int resumes = 0;
    bool closed = false;

private:
    Clock& clock_;
    TimerHandle pending_;
};

class FakeDatabase final : public LifecycleDatabase {
public:
    // As a coroutine it hands the exception to whoever awaits the task; the call itself does not
    // throw. The attempt is counted before it fails.
    QCoro::Task<bool> checkpoint() override {
        ++checkpoints;
        if (fail) throw std::runtime_error("disk full");
        co_return true;
    }
    void notifyMessagesChanged() override { ++refreshes; }
    int checkpoints = 0;
    int refreshes = 0;
    bool fail = false;
};

// A probe whose answer the test gives when it likes.
class SlowProbe final : public WindowFocusProbe {
public:
    // The copy of the completer kept in pending completes the future taken from the local one, so
    // the caller stays suspended until answer() is called.
    QCoro::Task<std::optional<AppWindowState>> currentWindowState() override {
        ++asked;
        Completer<std::optional<AppWindowState>> answer;
        pending.push_back(answer);
        auto waiting = answer.future();
        co_return co_await waiting;
    }
    Subscription focusGained(std::function<void()> onFocus) override {
        return focus.listen([onFocus](const int&) { onFocus(); });
    }
    // Answers the oldest open question and needs one to be there, since front() of an empty vector
    // is undefined. The entry is taken out before it is completed, so whatever the completion sets
    // off finds the list up to date.
    void answer(std::optional<AppWindowState> state) {
        auto next = pending.front();
        pending.erase(pending.begin());
        next.complete(state);
    }
    int asked = 0;
    std::vector<Completer<std::optional<AppWindowState>>> pending;
    Stream<int> focus;
};

class AppLifecycleTest : public test::LoopTest {
protected:
    AppLifecycleTest() {
        published = service.windowStates().listen([this](const AppWindowState& s) { states.push_back(s); });
    }
    FakeSocket socket{clock};
    FakeDatabase db;
    SlowProbe probe;
    FakeWindowManager window;
    // Declared after the fakes it is given, so they exist before the service and outlive it.
    AppLifecycleService service{socket, db, probe, window, clock};
    std::vector<AppWindowState> states;
    Subscription published;

    // Drains after the change, so the steps it queued have run on return. A test that needs two
    // changes before those steps run calls window.setLifecycle() itself.
    void change(LifecycleState s) {
        window.setLifecycle(s);
        drain();
    }
};

using S = AppWindowState;
using L = LifecycleState;

TEST_F(AppLifecycleTest, FollowsTheWindowOnlyWhileStarted) {
    // Not started yet, the service ignores the window and keeps its first state, focused.
    change(L::inactive);
    EXPECT_EQ(service.windowState(), S::focused);
    EXPECT_TRUE(states.empty());

    service.start();  // records the window's inactive state and publishes the change
    drain();
    EXPECT_EQ(service.windowState(), S::visibleUnfocused);
    EXPECT_THAT(states, ::testing::ElementsAre(S::visibleUnfocused));

    change(L::inactive);
    change(L::resumed);
    change(L::hidden);
    change(L::hidden);
    // A repeated state is published again: the second inactive and the second hidden each add an
    // entry.
    EXPECT_THAT(states,
                ::testing::ElementsAre(S::visibleUnfocused, S::visibleUnfocused, S::focused, S::hidden, S::hidden));

    service.stop();
    change(L::resumed);
    EXPECT_EQ(service.windowState(), S::hidden);
}

TEST_F(AppLifecycleTest, HiddenThenPausedThenResumedWithinTheGraceKeepsTheSocket) {
    service.start();
    change(L::hidden);
    EXPECT_EQ(db.checkpoints, 1);
    // The constant decides whether hiding alone already starts the grace, so the check follows it
    // instead of fixing one behaviour.
    EXPECT_EQ(socket.pauses.empty(), AppConstants::holdsSocketWhileHidden) << "the desktop's flag says what it does";

    change(L::paused);
    EXPECT_THAT(socket.pauses, ::testing::ElementsAre(60'000));
    // The resume comes at 59 s of the 60 s grace. The further 10 s lead past the moment when the
    // socket would have closed, which shows that the timer was really cancelled.
    clock.advance(59'000);
    change(L::resumed);
    EXPECT_EQ(socket.resumes, 1);
    EXPECT_EQ(db.refreshes, 1);
    clock.advance(10'000);
    EXPECT_FALSE(socket.closed);
    EXPECT_EQ(service.windowState(), S::focused);
}

TEST_F(AppLifecycleTest, DetachedSuspendsTheSocketAtOnceAndInactiveTouchesNothing) {
    service.start();
    db.fail = true;
    change(L::inactive);
    EXPECT_EQ(db.checkpoints, 0);
    EXPECT_TRUE(socket.pauses.empty());
    change(L::hidden);  // a failing checkpoint is ignored
    change(L::detached);
    EXPECT_THAT(socket.pauses, ::testing::ElementsAre(0));
    // A grace of 0 still goes through a timer on the manual clock, which fires when the clock is
    // advanced, even by nothing.
    clock.advance(0);
    EXPECT_TRUE(socket.closed);
}

TEST_F(AppLifecycleTest, APauseBeforeTheResumeStepRunsWins) {
    service.start();
    // Both changes come without a drain in between. The resume's work is queued, and when its turn
    // comes the window is paused again, so the socket is not resumed.
    window.setLifecycle(L::resumed);
    window.setLifecycle(L::paused);
    drain();
    EXPECT_EQ(socket.resumes, 0);
    EXPECT_THAT(socket.pauses, ::testing::ElementsAre(60'000));
}

TEST_F(AppLifecycleTest, ConfirmationWithoutFocusAnswersAtOnce) {
    service.start();
    change(L::inactive);
    EXPECT_EQ(runTask(service.confirmedWindowState()), S::visibleUnfocused);
    change(L::hidden);
    EXPECT_EQ(runTask(service.confirmedWindowState()), S::hidden);
    // A state without focus is taken as it is; the probe is asked when the service believes that
    // the window has the focus.
    EXPECT_EQ(probe.asked, 0);
}

TEST_F(AppLifecycleTest, ASlowProbeGivesTheServicesOwnStateAfter300Ms) {
    service.start();
    drain();
    // The task starts when it is called, so the probe has been asked before the clock moves. The
    // clock is advanced between asking and awaiting because nothing else moves it, and the wait
    // would not end by itself.
    auto confirming = [&]() -> QCoro::Task<AppWindowState> {
        auto asked = service.confirmedWindowState();
        clock.advance(299);
        EXPECT_EQ(probe.pending.size(), 1u);
        clock.advance(1);
        co_return co_await asked;
    };
    EXPECT_EQ(runTask(confirming()), S::focused);
    probe.answer(S::hidden);  // too late: changes nothing
    drain();
    EXPECT_EQ(service.windowState(), S::focused);
}

TEST_F(AppLifecycleTest, AnAnswerAfterALifecycleChangeIsDropped) {
    service.start();
    drain();
    auto confirming = [&]() -> QCoro::Task<AppWindowState> {
        auto asked = service.confirmedWindowState();
        // The change falls between question and answer. The answer hidden describes the window as
        // it was before, so the newer state, visibleUnfocused, is given instead.
        window.setLifecycle(L::inactive);
        drain();
        probe.answer(S::hidden);
        co_return co_await asked;
    };
    EXPECT_EQ(runTask(confirming()), S::visibleUnfocused);
    EXPECT_EQ(service.windowState(), S::visibleUnfocused);
}

TEST_F(AppLifecycleTest, ACorrectionHoldsUntilTheWindowGetsTheFocus) {
    service.start();
    drain();
    states.clear();
    // Drains before answering so that the question is waiting in pending, from which answer()
    // takes it.
    auto confirm = [&](std::optional<AppWindowState> answer) -> QCoro::Task<AppWindowState> {
        auto asked = service.confirmedWindowState();
        drain();
        probe.answer(answer);
        co_return co_await asked;
    };
    EXPECT_EQ(runTask(confirm(S::visibleUnfocused)), S::visibleUnfocused);
    EXPECT_EQ(service.windowState(), S::visibleUnfocused);
    drain();
    // A correction changes windowState() without being published; the return to focused further
    // down is published.
    EXPECT_TRUE(states.empty());

    // Still corrected: every confirmation asks again.
    EXPECT_EQ(runTask(confirm(S::visibleUnfocused)), S::visibleUnfocused);
    // Plain loss of focus is answered without the probe, but a corrected state goes back to it, as
    // the window may have the focus again by now.
    EXPECT_EQ(probe.asked, 2);

    probe.focus.add(1);
    drain();
    EXPECT_EQ(service.windowState(), S::focused);
    EXPECT_THAT(states, ::testing::ElementsAre(S::focused));

    // A probe that finds the window focused again also ends a correction.
    EXPECT_EQ(runTask(confirm(S::hidden)), S::hidden);
    EXPECT_EQ(runTask(confirm(S::focused)), S::focused);
    drain();
    EXPECT_THAT(states, ::testing::ElementsAre(S::focused, S::focused));
    // A probe that cannot tell leaves the service's own state in force.
    EXPECT_EQ(runTask(confirm(std::nullopt)), S::focused);
}

TEST_F(AppLifecycleTest, TheWindowProbeAsksInOrder) {
    WindowManagerFocusProbe real(window);
    struct Case {
        bool focused, minimized, visible, failing;
        std::optional<AppWindowState> expected;
    };
    // The order shows in the rows where several flags are set: focus beats minimized in the first,
    // and minimized beats visible in the second. A failing window gives no answer at all, even
    // though the last row is focused.
    const Case cases[] = {
        {true, true, true, false, S::focused},
        {false, true, true, false, S::hidden},
        {false, false, true, false, S::visibleUnfocused},
        {false, false, false, false, S::hidden},
        {true, false, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        window.focused = c.focused;
        window.minimized = c.minimized;
        window.visible = c.visible;
        window.failing = c.failing;
        EXPECT_EQ(runTask(real.currentWindowState()), c.expected);
    }
    window.failing = false;
    int focuses = 0;
    {
        // The subscription lasts as long as this block. The second event, raised after it, is not
        // counted, and the empty listener list shows that the probe took itself off the window.
        Subscription s = real.focusGained([&] { ++focuses; });
        window.raiseEvent(&WindowListener::onWindowFocus);
    }
    window.raiseEvent(&WindowListener::onWindowFocus);
    EXPECT_EQ(focuses, 1);
    EXPECT_TRUE(window.listeners.empty());
}

TEST_F(AppLifecycleTest, ANotificationClickRaisesTheWindow) {
    WindowManagerRaiser raiser(window);
    window.focused = false;
    runTask(raiser.raiseToFront());
    EXPECT_EQ(window.raiseCalls, 1);
    EXPECT_TRUE(window.focused);

    // A window that can't be raised is logged, and the click's routing goes on.
    std::vector<QString> lines;
    auto previous = log::setSink([&](log::Level, const QString& line) { lines.push_back(line); });
    window.failing = true;
    EXPECT_NO_THROW(runTask(raiser.raiseToFront()));
    window.failing = false;
    // The old sink is put back before the checks, because an ASSERT that fails leaves the test at
    // once and the sink refers to the local list.
    log::setSink(previous);
    EXPECT_EQ(window.raiseCalls, 2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0].toStdString(), ::testing::HasSubstr("window raise failed: the window is not there"));
}

TEST_F(AppLifecycleTest, TheSuspendedPageSeesEveryResumeEvenWhileStopped) {
    // Listens to the window itself and not to the service, which is not started in this test.
    WindowResumeEvents resumes(window);
    int seen = 0;
    Subscription s = resumes.onResumed([&] { ++seen; });
    change(L::hidden);
    change(L::resumed);
    change(L::inactive);
    change(L::resumed);
    EXPECT_EQ(seen, 2);
    EXPECT_FALSE(service.observing());
}

TEST_F(AppLifecycleTest, FullScreenIsLeftAsTheUserChoseIt) {
    WindowFullScreenDisplay display(window);
    int ended = 0;
    Subscription s = display.endedByOs().listen([&](const std::monostate&) { ++ended; });

    window.fullScreen = true;  // the user's own full screen
    // The window is already full screen, so enter() changes nothing, and exit() leaves it that way
    // because this display did not set it.
    runTask(display.enter());
    runTask(display.exit());
    EXPECT_TRUE(window.fullScreen);
    EXPECT_TRUE(window.fullScreenSet.empty());

    window.fullScreen = false;
    runTask(display.enter());
    EXPECT_THAT(window.fullScreenSet, ::testing::ElementsAre(true));
    // The user leaves through the window's own controls.
    window.fullScreen = false;
    window.raiseEvent(&WindowListener::onWindowLeaveFullScreen);
    drain();
    EXPECT_EQ(ended, 1);
    // The user's leaving is reported, but the display counts as entered until exit() is called.
    // That call then sends no second change, so the list still holds the single true.
    EXPECT_TRUE(display.entered());
    runTask(display.exit());
    EXPECT_THAT(window.fullScreenSet, ::testing::ElementsAre(true));
}

// The full-screen share view fills the window over the program's display
// and gives it back once when it goes, also after the user left it.
TEST_F(AppLifecycleTest, TheFullScreenShareViewFillsTheWindowAndGivesItBackOnce) {
    WindowFullScreenDisplay display(window);
    calls::ShareFullScreenDisplay& shown = display;
    {
        calls::ShareFullScreenCubit view(clock, shown);
        drain();
        EXPECT_THAT(window.fullScreenSet, ::testing::ElementsAre(true));
        // Closing the view is what gives the window back; the view had entered full screen by
        // itself when it was built.
        view.close();
        drain();
    }
    EXPECT_THAT(window.fullScreenSet, ::testing::ElementsAre(true, false));

    calls::ShareFullScreenCubit view(clock, shown);
    drain();
    // The fake's flag is set by hand along with the event, so the window really is out of full
    // screen when the view closes. That close adds no further false to the list.
    window.fullScreen = false;
    window.raiseEvent(&WindowListener::onWindowLeaveFullScreen);
    drain();
    EXPECT_TRUE(view.state().exitWanted);
    view.close();
    drain();
    EXPECT_THAT(window.fullScreenSet, ::testing::ElementsAre(true, false, true));
}

}  // namespace
}  // namespace kavru
