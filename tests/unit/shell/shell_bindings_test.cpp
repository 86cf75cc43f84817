// The router as the notifications see it, and the ringing of an incoming
// call following the call engine.

#include "features/shell/shell_bindings.h"
#include "base/async/event_loop.h"
#include "core/notification/notification_module.h"
#include "features/shell/content_panes.h"
#include "features/shell/router.h"
#include "platform/window/fake_window_manager.h"
#include "tests/fakes/shell/fake_auth_session.h"
#include "tests/fakes/shell/fake_shell_sources.h"
#include "tests/support/loop_test.h"
#include "tests/unit/notification/notification_fakes.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

using notification::AppWindowState;

const QString kShellBindingsConv = QStringLiteral("0b7c2a4e-1f00-4d2a-9c3b-5e6f7a8b9c0d");

// Before the router exists nothing is on top and nothing opens; a listener
// taken then hears the router once it is attached.
TEST(RouterAppNavigator, WaitsForTheRouter) {
    drainEvents();
    shell::test::FakeAuthSession auth;
    auth.signIn(QStringLiteral("u1"));
    shell::RouteScreens screens;
    FakeWindowManager window;
    shell::RouterAppNavigator navigator(window);
    int changes = 0;
    Subscription listening = navigator.onChange([&] { ++changes; });
    EXPECT_EQ(navigator.topLocation(), QString());
    navigator.go(QStringLiteral("/home"));
    navigator.push(QStringLiteral("/chat/") + kShellBindingsConv, std::nullopt);

    shell::Router router(auth, screens);
    drainEvents();
    navigator.attach(router);
    changes = 0;
    navigator.go(QStringLiteral("/friends"));
    drainEvents();
    EXPECT_EQ(router.topLocation(), "/friends");
    EXPECT_GE(changes, 1);
}

class RecordingDoorbell final : public notification::CallDoorbell {
public:
    QCoro::Task<void> show(QString callId, QString, QString peer, bool video) override {
        log << QStringLiteral("show %1 %2 %3").arg(callId, peer, video ? "video" : "voice");
        co_return;
    }
    QCoro::Task<void> cancel(bool missed, bool) override {
        log << QStringLiteral("cancel %1").arg(missed ? "missed" : "quiet");
        co_return;
    }
    QStringList log;
};

// The ringing follows the call engine's session: drawn while the window is
// not focused, ended when the ringing stops.
TEST(IncomingCallRinging, FollowsTheCallSession) {
    struct Case {
        AppWindowState window;
        calls::CallEndReason end;
        QStringList log;
    };
    const Case cases[] = {
        {AppWindowState::hidden, calls::CallEndReason::ringTimeout, {"show k1 peer voice", "cancel missed"}},
        {AppWindowState::visibleUnfocused, calls::CallEndReason::declined, {"show k1 peer voice", "cancel quiet"}},
        // Not drawn; the doorbell's end finds nothing to turn into a missed call.
        {AppWindowState::focused, calls::CallEndReason::ringTimeout, {"cancel missed"}},
    };
    for (const Case& c : cases) {
        shell::test::FakeCallWatch calls;
        RecordingDoorbell doorbell;
        notification::test::FakeWindow window;
        window.state = c.window;
        shell::IncomingCallRinging ringing(calls, doorbell, window);
        calls.current.callId = QStringLiteral("k1");
        calls.current.peerUserId = QStringLiteral("peer");
        calls.set(calls::CallState::incomingRinging);
        drainEvents();
        calls.current.endReason = c.end;
        calls.set(calls::CallState::ended);
        drainEvents();
        EXPECT_EQ(doorbell.log, c.log) << int(c.window);
    }
}

}  // namespace
}  // namespace kavru
