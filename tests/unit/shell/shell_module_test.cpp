#include "base/registry/service_registry.h"
#include "features/shell/call_overlays.h"
#include "features/shell/content_panes.h"
#include "features/shell/route_facades.h"
#include "features/shell/shell_module.h"
#include "features/shell/shell_routes.h"
#include "features/shell/shell_ports.h"
#include "tests/fakes/shell/fake_auth_session.h"
#include "tests/fakes/shell/fake_shell_sources.h"
#include "tests/support/loop_test.h"

namespace kavru::shell::test {
namespace {

class ShellModuleTest : public kavru::test::LoopTest {};

TEST_F(ShellModuleTest, TheRouterIsMadeEagerlyWithTheShellsOwnPagesAndAreasAddTheirs) {
    ServiceRegistry registry;
    registry.registerInstance<session::AuthSession>(std::make_unique<FakeAuthSession>());
    registry.registerInstance<ShellSources>(std::make_unique<IdleShellSources>());
    registry.registerInstance<VoiceRoomWatch>(std::make_unique<NoVoiceRoom>());
    registry.registerInstance<AfterShell>(std::make_unique<NothingAfterShell>());
    registry.registerInstance<VoiceFurniture>(std::make_unique<NoVoiceFurniture>());
    registry.registerInstance<CallWatch>(std::make_unique<NoCalls>());
    registerShell(registry);
    registry.get<RouteScreens>().add({"profile", "qrc:/profile.qml", [](const RouteContext&) {
                                          return std::make_unique<FacadeScreen>(std::make_unique<QObject>());
                                      }});
    registerShellNavigation(registry);
    EXPECT_EQ(registry.lifetimeOf<Router>(), ServiceLifetime::eagerSingleton);
    EXPECT_TRUE(registry.isMade<Router>());
    Router& router = registry.get<Router>();
    EXPECT_EQ(router.pages().back()->qmlFile, "qrc:/qt/qml/Kavru/Shell/LaunchPage.qml");

    auto& auth = static_cast<FakeAuthSession&>(registry.get<session::AuthSession>());
    auth.signIn("u1");
    drain();
    EXPECT_EQ(router.pages().back()->qmlFile, "qrc:/qt/qml/Kavru/Shell/HomeShellPage.qml");
    router.push("/settings/profile");
    EXPECT_EQ(router.pages().back()->qmlFile, "qrc:/profile.qml");
    router.push("/settings/devices");
    EXPECT_EQ(router.pages().back()->qmlFile, "qrc:/qt/qml/Kavru/Shell/RoutePlaceholder.qml");

    // Without a call engine nothing rings, and no call strip shows.
    EXPECT_FALSE(registry.get<IncomingCallObserver>().pushed());
    EXPECT_FALSE(registry.get<VoiceBarHostFacade>().callUp());
    EXPECT_FALSE(registry.get<LockScreen>().locked().value());
    EXPECT_FALSE(registry.get<LockScreenCoverFacade>().covered());  // the desktop never locks
    EXPECT_TRUE(runTask(registry.get<LockScreen>().unlock()));
    // One set of content panes for the whole program: what a workspace
    // records through one look-up, the notification logic sees through the
    // next.
    EXPECT_EQ(registry.lifetimeOf<ContentPanes>(), ServiceLifetime::lazySingleton);
    const int workspace = 0;
    registry.get<ContentPanes>().record(&workspace, PaneKind::conversation, QStringLiteral("c-1"));
    EXPECT_TRUE(registry.get<ContentPanes>().showsConversation(QStringLiteral("c-1")));
    registry.get<ContentPanes>().forget(&workspace);
    EXPECT_FALSE(registry.get<ContentPanes>().showsConversation(QStringLiteral("c-1")));
}

// A route's screen name or redirect registered a second time is refused;
// the first registration stays.
TEST_F(ShellModuleTest, ASecondRegistrationOfARouteIsRefused) {
    const auto screen = [](const char* file) {
        return RouteScreenEntry{"profile", file, [](const RouteContext&) {
                                    return std::make_unique<FacadeScreen>(std::make_unique<QObject>());
                                }};
    };
    RouteScreens screens;
    screens.add(screen("qrc:/first.qml"));
    EXPECT_THROW(screens.add(screen("qrc:/second.qml")), RouteRefused);
    EXPECT_THROW(screens.add(std::vector<RouteScreenEntry>{screen("qrc:/third.qml")}), RouteRefused);
    ASSERT_NE(screens.find("profile"), nullptr);
    EXPECT_EQ(screens.find("profile")->qmlFile, "qrc:/first.qml");

    screens.addRedirect("chat", [](const RouteParams&) { return std::optional<QString>("/first"); });
    EXPECT_THROW(screens.addRedirect("chat", [](const RouteParams&) { return std::optional<QString>("/second"); }),
                 RouteRefused);
    EXPECT_EQ(screens.redirectOf("chat", {}), std::optional<QString>("/first"));
}

TEST_F(ShellModuleTest, TheShellReadsTheSourcesAndCallsItIsGiven) {
    ServiceRegistry registry;
    registry.registerInstance<session::AuthSession>(std::make_unique<FakeAuthSession>());
    registry.registerInstance<ShellSources>(std::make_unique<FakeShellSources>());
    registry.registerInstance<CallWatch>(std::make_unique<FakeCallWatch>());
    registry.registerInstance<VoiceRoomWatch>(std::make_unique<NoVoiceRoom>());
    registry.registerInstance<AfterShell>(std::make_unique<NothingAfterShell>());
    registry.registerInstance<VoiceFurniture>(std::make_unique<NoVoiceFurniture>());
    registerShell(registry);
    registerShellNavigation(registry);
    EXPECT_NE(dynamic_cast<FakeShellSources*>(&registry.get<ShellSources>()), nullptr);
    EXPECT_TRUE(registry.isRegistered<IncomingCallObserver>());
    auto& calls = static_cast<FakeCallWatch&>(registry.get<CallWatch>());
    calls.set(calls::CallState::active);
    drain();
    EXPECT_TRUE(registry.get<VoiceBarHostFacade>().callUp());
}

// The call overlays need the call watch: without one they are not made.
TEST_F(ShellModuleTest, TheCallOverlaysFailWithoutACallWatch) {
    ServiceRegistry registry;
    registry.registerInstance<session::AuthSession>(std::make_unique<FakeAuthSession>());
    registry.registerInstance<ShellSources>(std::make_unique<IdleShellSources>());
    registry.registerInstance<VoiceRoomWatch>(std::make_unique<NoVoiceRoom>());
    registry.registerInstance<AfterShell>(std::make_unique<NothingAfterShell>());
    registry.registerInstance<VoiceFurniture>(std::make_unique<NoVoiceFurniture>());
    registerShell(registry);
    registerShellNavigation(registry);
    EXPECT_THROW(registry.get<IncomingCallObserver>(), ServiceNotRegistered);
    EXPECT_THROW(registry.get<VoiceBarHostFacade>(), ServiceNotRegistered);
}

// The suspended page's "Sign out" reaches the session controller and follows
// its signing-out flag.
TEST_F(ShellModuleTest, TheSuspendedPagesSignOutGoesToTheSessionController) {
    ServiceRegistry registry;
    registry.registerInstance<session::AuthSession>(std::make_unique<FakeAuthSession>());
    registerShell(registry);
    auto& auth = static_cast<FakeAuthSession&>(registry.get<session::AuthSession>());
    auth.signIn("u1");
    SessionExit& exit = registry.get<SessionExit>();
    EXPECT_FALSE(exit.signingOut().value());
    exit.requestSignOut();
    ASSERT_EQ(auth.events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<session::SignOutRequested>(auth.events[0]));

    auth.set(session::Authenticated{"u1", 1, std::nullopt, true});
    drain();
    EXPECT_TRUE(exit.signingOut().value());
    auth.signOut();
    drain();
    EXPECT_FALSE(exit.signingOut().value());
}

}  // namespace
}  // namespace kavru::shell::test
