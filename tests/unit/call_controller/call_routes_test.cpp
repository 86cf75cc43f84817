/*
 * Runs the call features' router adapters on a real shell::Router with a signed-in fake session.
 * Each test navigates, builds a place or strip adapter on that same router, and then reads the
 * result back from the router's top location or page stack. Route changes are only looked at after
 * drain().
 */
#include "features/calls/call_routes.h"

#include "features/shell/route_screens.h"
#include "features/shell/router.h"
#include "tests/fakes/shell/fake_auth_session.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace kavru::calls {
namespace {

class CallRoutesTest : public test::LoopTest {
protected:
    // The sign-in is drained here so that whatever it queued on the loop has run before a test
    // makes its first move.
    void SetUp() override {
        auth.signIn("u1");
        drain();
    }
    QStringList callRoutesTestStack() const {
        QStringList out;
        for (const shell::RoutePage* page : router.pages()) out << page->location;
        return out;
    }

    shell::test::FakeAuthSession auth;
    shell::RouteScreens screens;
    // Built from auth and screens, so it has to stay declared after them.
    shell::Router router{auth, screens};
};

TEST_F(CallRoutesTest, AnsweredRingingScreensMakeWayForTheActiveOne) {
    router.push(QStringLiteral("/calls/incoming"));
    RouterCallScreenPlace incoming(router, QStringLiteral("/calls/incoming"));
    EXPECT_TRUE(incoming.onTop());
    incoming.replaceWithActive();
    EXPECT_EQ(router.topLocation(), QStringLiteral("/calls/active"));
    EXPECT_FALSE(incoming.onTop());
    // Leaving the active screen goes back past the ringing one.
    RouterCallScreenPlace active(router, QStringLiteral("/calls/active"));
    active.leave();
    EXPECT_EQ(router.topLocation(), QStringLiteral("/home"));
}

TEST_F(CallRoutesTest, AScreenWithNothingUnderItLeavesForHome) {
    // go() leaves this as the only page, which the ASSERT confirms, so leave() has no page below
    // to return to.
    router.go(QStringLiteral("/calls/active"));
    ASSERT_EQ(callRoutesTestStack(), QStringList{QStringLiteral("/calls/active")});
    RouterCallScreenPlace active(router, QStringLiteral("/calls/active"));
    active.leave();
    EXPECT_EQ(router.topLocation(), QStringLiteral("/home"));
}

TEST_F(CallRoutesTest, ARouteOverTheScreenTakesItOffTheTopAndTellsSo) {
    router.push(QStringLiteral("/calls/outgoing"));
    RouterCallScreenPlace outgoing(router, QStringLiteral("/calls/outgoing"));
    QStringList seen;
    auto watching = outgoing.routeChanges().listen([&seen](const QString& top) { seen << top; });
    router.push(QStringLiteral("/settings/profile"));
    drain();
    EXPECT_FALSE(outgoing.onTop());
    router.pop();
    drain();
    EXPECT_TRUE(outgoing.onTop());
    // Only the last location is compared, so the test does not fix how many changes are told.
    EXPECT_EQ(seen.last(), QStringLiteral("/calls/outgoing"));
}

TEST_F(CallRoutesTest, TheStripOpensTheActiveScreen) {
    RouterCallStripRoutes routes(router);
    routes.openActiveCall();
    EXPECT_EQ(routes.topLocation(), QStringLiteral("/calls/active"));
}

}  // namespace
}  // namespace kavru::calls
