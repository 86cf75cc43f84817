// The lifecycle the window layer derives from the main window on Linux:
// active: resumed; visible but inactive: inactive; minimised or hidden:
// hidden; the last window closing: detached; never paused.

#include "platform/window/qt_window_manager.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

namespace kavru {
namespace {

TEST(LifecycleOf, Table) {
    using L = LifecycleState;
    struct Case {
        const char* what;
        WindowFacts window;
        LifecycleState lifecycle;
    };
    // {lastClosed, visible, minimized, active}
    const Case cases[] = {
        {"shown with the focus", {false, true, false, true}, L::resumed},
        {"shown, another window has the focus", {false, true, false, false}, L::inactive},
        {"minimised", {false, true, true, false}, L::hidden},
        {"minimised, the toolkit still says active", {false, true, true, true}, L::hidden},
        {"hidden", {false, false, false, false}, L::hidden},
        {"hidden and minimised", {false, false, true, false}, L::hidden},
        {"the last window closed", {true, false, false, false}, L::detached},
        {"the last window closed while still drawn", {true, true, false, true}, L::detached},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lifecycleOf(c.window), c.lifecycle) << c.what;
        EXPECT_NE(lifecycleOf(c.window), L::paused) << c.what;
    }
}

// Runs the loop until `done` or the cap (a bound, not a sleep).
template <class F>
bool spinUntil(F done, int capMs = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < capMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class QtWindowManagerTest : public ::testing::Test {
protected:
    QtWindowManagerTest() {
        window.resize(800, 600);
        subscription = manager.onLifecycleState([this](LifecycleState s) { seen.push_back(s); });
    }
    void showActive(QWindow& w) {
        w.show();
        w.requestActivate();
        ASSERT_TRUE(spinUntil([&] { return w.isActive(); }));
    }

    QWindow window;
    QtWindowManager manager{window};
    std::vector<LifecycleState> seen;
    Subscription subscription;
};

TEST_F(QtWindowManagerTest, FollowsTheWindowThroughFocusMinimiseHideAndTheLastClose) {
    using L = LifecycleState;
    // Not shown yet.
    EXPECT_EQ(manager.lifecycleState(), L::hidden);

    showActive(window);
    EXPECT_EQ(manager.lifecycleState(), L::resumed);

    // Another window takes the focus: ours stays visible.
    QWindow other;
    other.resize(200, 200);
    showActive(other);
    EXPECT_TRUE(spinUntil([&] { return manager.lifecycleState() == L::inactive; }));

    window.requestActivate();
    EXPECT_TRUE(spinUntil([&] { return manager.lifecycleState() == L::resumed; }));

    window.setWindowStates(Qt::WindowMinimized);
    EXPECT_TRUE(spinUntil([&] { return manager.lifecycleState() == L::hidden; }));
    EXPECT_TRUE(manager.isMinimized());

    window.setWindowStates(Qt::WindowNoState);
    window.requestActivate();
    EXPECT_TRUE(spinUntil([&] { return manager.lifecycleState() == L::resumed; }));

    window.hide();
    EXPECT_TRUE(spinUntil([&] { return manager.lifecycleState() == L::hidden; }));

    other.hide();
    emit qGuiApp->lastWindowClosed();
    EXPECT_EQ(manager.lifecycleState(), L::detached);

    // Each change was published once, in order (a window shown is visible
    // a moment before it has the focus); never paused.
    const std::vector<L> expected{L::inactive, L::resumed, L::inactive, L::resumed,
                                  L::hidden,   L::resumed, L::hidden,   L::detached};
    spinUntil([&] { return seen.size() >= expected.size(); }, 500);
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace kavru
