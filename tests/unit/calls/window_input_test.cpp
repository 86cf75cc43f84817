// The application's events as the shortcuts read them: key and mouse events
// of a window reach the handlers once, and a key a handler takes never
// reaches the window.

#include "core/calls/window_input.h"

#include "core/calls/app_resumes.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include <vector>

namespace kavru::calls {
namespace {

class KeyCountingWindow final : public QWindow {
public:
    int keysSeen = 0;

protected:
    // Qt calls this for auto-repeated presses too, but sends releases to keyReleaseEvent, so a
    // release does not raise the count.
    void keyPressEvent(QKeyEvent*) override { ++keysSeen; }
};

TEST(AppInputFeed, KeysReachTheHandlersOnceAndATakenKeyNeverReachesTheWindow) {
    WindowInput input;
    AppResumes resumes;
    // Creating the feed is all the wiring there is; the window is never handed to it. The input
    // and the resumes are declared first and so outlive it.
    AppInputFeed feed(input, resumes);
    std::vector<WindowKey> keys;
    input.addKeyHandler([&keys](const WindowKey& key) {
        keys.push_back(key);
        // Returning true takes the key: M stops here, while A goes on to the window.
        return key.logicalKey == Qt::Key_M;
    });
    KeyCountingWindow window;

    // This constructor leaves the native scan code at 0, yet the usage is expected to be hid::m.
    QKeyEvent m(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier);
    QCoreApplication::sendEvent(&window, &m);
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &a);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&window, &repeat);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &up);
    // A plain QObject is no window, so B must not reach the handler. That leaves four keys: M, A,
    // its repeat and its release.
    QObject notAWindow;
    QKeyEvent elsewhere(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier);
    QCoreApplication::sendEvent(&notAWindow, &elsewhere);

    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].phase, KeyPhase::down);
    EXPECT_EQ(keys[0].usage, hid::m);
    EXPECT_TRUE(keys[0].synthesized);
    EXPECT_EQ(keys[2].phase, KeyPhase::repeat);
    EXPECT_EQ(keys[3].phase, KeyPhase::up);
    EXPECT_EQ(window.keysSeen, 2);  // A and its repeat; M was taken
    // The release came last, so the earlier press and repeat must not leave A marked as held.
    EXPECT_FALSE(input.isDown(hid::a));
}

TEST(AppInputFeed, MouseButtonsArriveAsTheirBits) {
    WindowInput input;
    AppResumes resumes;
    AppInputFeed feed(input, resumes);
    std::vector<WindowPointer> pointers;
    input.addPointerHandler([&pointers](const WindowPointer& pointer) { pointers.push_back(pointer); });
    QWindow window;
    // Qt passes the button that changed first and then the set held after the event. The bits
    // follow that set: both buttons on the press, only the forward one once back is released.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::BackButton,
                      Qt::BackButton | Qt::ForwardButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::BackButton, Qt::ForwardButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(pointers[0].phase, PointerPhase::down);
    EXPECT_EQ(pointers[0].buttons, kBackButtonBit | kForwardButtonBit);
    EXPECT_TRUE(pointers[0].mouse);
    EXPECT_EQ(pointers[1].phase, PointerPhase::up);
    EXPECT_EQ(pointers[1].buttons, kForwardButtonBit);
}

}  // namespace
}  // namespace kavru::calls
