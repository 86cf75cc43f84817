#include "features/conversations/chat_workspace_cubit.h"
#include "features/conversations/conversation_list_screen.h"

#include "features/shell/router.h"
#include "platform/window/fake_window_manager.h"
#include "tests/fakes/shell/fake_auth_session.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::conversations::test {
namespace {

TEST(ChatWorkspaceLayout, WidthsChooseThePanes) {
    const std::pair<double, const char*> cases[] = {
        {1400, "docked"}, {1000, "docked"}, {999, "split"}, {760, "split"}, {759, "single"}, {400, "single"},
    };
    for (const auto& [width, layout] : cases) EXPECT_EQ(chatWorkspaceLayoutName(width), layout) << width;
}

// Listeners hear the state through the event loop: a test drains it before
// it counts what they heard.
class ChatWorkspaceTest : public kavru::test::LoopTest {
protected:
    ChatWorkspaceCubit cubit;
};

TEST_F(ChatWorkspaceTest, SelectingTheSameConversationEmitsNothing) {
    int emitted = 0;
    cubit.select("a");
    auto sub = cubit.stream().listen([&](const ChatWorkspaceState&) { ++emitted; });
    const ChatWorkspaceState before = cubit.state();
    cubit.select("a");
    EXPECT_EQ(cubit.state(), before);
    cubit.closeInfo();  // already closed
    EXPECT_EQ(cubit.state(), before);
    drain();
    EXPECT_EQ(emitted, 0) << "the same selection and an info pane already closed say nothing";
    cubit.clear();
    cubit.clear();
    EXPECT_EQ(cubit.state(), (ChatWorkspaceState{std::nullopt, false}));
    drain();
    EXPECT_EQ(emitted, 1) << "a second clear says nothing";
}

TEST_F(ChatWorkspaceTest, InfoFlagSurvivesSelectionChanges) {
    cubit.select("g1");
    cubit.toggleInfo();
    cubit.select("g2");
    EXPECT_EQ(cubit.state(), (ChatWorkspaceState{QString("g2"), true}));
    cubit.clear();
    EXPECT_TRUE(cubit.state().infoOpen);
    cubit.toggleInfo();
    EXPECT_FALSE(cubit.state().infoOpen);
}

TEST_F(ChatWorkspaceTest, ReconcileKeepsANewSelectionUntilListedThenDropsItWhenGone) {
    cubit.select("new");
    cubit.reconcile({"a", "b"});
    EXPECT_EQ(cubit.state().selectedId, QString("new")) << "never listed yet: kept";
    cubit.reconcile({"a", "new"});
    EXPECT_EQ(cubit.state().selectedId, QString("new"));
    cubit.reconcile({"a"});
    EXPECT_FALSE(cubit.state().selectedId) << "listed once, then gone: cleared";
}

TEST_F(ChatWorkspaceTest, SelectingAnotherConversationForgetsThatTheFirstWasSeen) {
    cubit.select("a");
    cubit.reconcile({"a"});
    cubit.select("b");
    cubit.reconcile({"a"});
    EXPECT_EQ(cubit.state().selectedId, QString("b")) << "b was never listed";
    cubit.reconcile({});
    EXPECT_EQ(cubit.state().selectedId, QString("b"));
}

class ChatRouteTest : public kavru::test::LoopTest {
protected:
    void SetUp() override {
        screens.addRedirect(
            "chat", [this](const shell::RouteParams& params) { return chatRouteBounce(workspace, window, params); });
        auth.signIn("me");
        router = std::make_unique<shell::Router>(auth, screens);
        router->go("/home");
    }
    void resize(double width, double height) { window.rect = QRectF(0, 0, width, height); }

    shell::test::FakeAuthSession auth;
    shell::RouteScreens screens;
    FakeWindowManager window;
    ChatWorkspaceCubit workspace;
    std::unique_ptr<shell::Router> router;
};

TEST_F(ChatRouteTest, AWiderWindowSelectsTheConversationAndStaysHome) {
    resize(1000, 700);
    router->push("/chat/c42");
    EXPECT_EQ(router->topLocation(), "/home");
    EXPECT_EQ(workspace.state().selectedId, QString("c42"));
}

TEST_F(ChatRouteTest, ACompactWindowShowsTheChatPage) {
    resize(700, 700);
    router->push("/chat/c42");
    EXPECT_EQ(router->topLocation(), "/chat/c42");
    EXPECT_FALSE(workspace.state().selectedId);
}

}  // namespace
}  // namespace kavru::conversations::test
