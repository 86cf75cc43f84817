#include "features/shell/route_rules.h"
#include "features/shell/route_table.h"
#include "features/shell/router.h"
#include "tests/fakes/shell/fake_auth_session.h"
#include "tests/support/loop_test.h"

namespace kavru::shell::test {
namespace {

struct RedirectCase {
    bool signedIn;
    bool initial;
    const char* location;
    const char* expected;  // nullptr: stays
};

TEST(AuthRedirect, Table) {
    const RedirectCase cases[] = {
        {false, true, "/", nullptr},
        {false, false, "/", "/auth"},
        {true, false, "/", "/home"},
        {false, true, "/servers/abc", "/"},
        {false, false, "/servers/abc", "/auth"},
        {false, false, "/serversx", "/auth"},
        {false, false, "/settings/about", "/auth"},
        {false, false, "/home", "/auth"},
        {false, false, "/homework", nullptr},
        {false, false, "/home?tab=1", "/auth"},
        {false, false, "/calls/incoming", nullptr},
        {false, false, "/users/u1", nullptr},
        {false, false, "/nowhere", nullptr},
        {false, true, "/auth/register", nullptr},
        {false, false, "/auth", nullptr},
        {true, false, "/auth/devices", "/home"},
        {true, false, "/auth", "/home"},
        {true, false, "/authors", nullptr},
        {true, false, "/servers/abc", nullptr},
        {true, false, "", "/home"},
    };
    for (const RedirectCase& c : cases) {
        const std::optional<QString> got = authRedirect(c.signedIn, QString::fromUtf8(c.location), c.initial);
        if (c.expected == nullptr) {
            EXPECT_FALSE(got.has_value()) << c.location << " -> " << got.value_or("").toStdString();
        } else {
            EXPECT_EQ(got.value_or("(stays)"), QString::fromUtf8(c.expected)) << c.location;
        }
    }
}

TEST(ShellLocation, Table) {
    const std::pair<const char*, bool> cases[] = {
        {"/home", true},          {"/friends", true},         {"/servers", true},
        {"/settings", true},      {"/servers/abc", true},     {"/servers/", false},
        {"/servers/join", false}, {"/servers/create", false}, {"/servers/abc/members", false},
        {"/home/x", false},       {"/chat/c1", false},        {"/settings/about", false},
        {"servers/abc", false},
    };
    for (const auto& [location, expected] : cases) EXPECT_EQ(isShellLocation(location), expected) << location;
}

TEST(RouteTable, MatchesInTableOrderWithParentsAndDecodedParameters) {
    auto screens = [](const char* path) {
        std::vector<std::string> names;
        if (auto match = matchRoute(path)) {
            for (int at : match->chain) names.emplace_back(routeTable()[static_cast<std::size_t>(at)].screen);
        }
        return names;
    };
    EXPECT_EQ(screens("/auth/register"), (std::vector<std::string>{"sign-in", "create-account"}));
    EXPECT_EQ(screens("/servers/join"), (std::vector<std::string>{"join-server"}));
    EXPECT_EQ(screens("/servers/abc"), (std::vector<std::string>{"server-list", "server"}));
    EXPECT_EQ(screens("/chat/start"), (std::vector<std::string>{"start-chat"}));
    EXPECT_EQ(screens("/chat/c1"), (std::vector<std::string>{"chat"}));
    EXPECT_EQ(screens("/servers/s/channels/c/permissions"), (std::vector<std::string>{"channel-overrides"}));
    EXPECT_TRUE(screens("/servers/").empty());
    EXPECT_TRUE(screens("/settings/nothing").empty());
    EXPECT_EQ(matchRoute("/servers/add-bot/%40helper%20bot")->params.value("name"), "@helper bot");
    EXPECT_EQ(queryOf("/home?a=1&b=x%20y").value("b"), "x y");
}

TEST(FollowRedirects, GivesUpAfterFiveInARow) {
    int calls = 0;
    auto loop = [&](const QString& at) -> std::optional<QString> {
        ++calls;
        return at == "/a" ? QString("/b") : QString("/a");
    };
    EXPECT_FALSE(followRedirects("/a", loop).has_value());
    EXPECT_EQ(calls, 6);
    int hops = 0;
    auto five = [&](const QString& at) -> std::optional<QString> {
        if (hops == 5) return std::nullopt;
        ++hops;
        return at + "x";
    };
    EXPECT_EQ(followRedirects("/", five), "/xxxxx");
}

class RouterTest : public kavru::test::LoopTest {
protected:
    std::vector<QString> stack() const {
        std::vector<QString> out;
        for (const RoutePage* page : router->pages()) {
            if (page->screen == kShellScreen) {
                for (const RoutePage& inner : router->branch(router->currentBranch())) {
                    out.push_back(inner.screen + " " + inner.location);
                }
            } else {
                out.push_back(page->screen + " " + page->location);
            }
        }
        return out;
    }
    void signIn() {
        auth.signIn("u1");
        drain();
    }

    FakeAuthSession auth;
    RouteScreens screens;
    std::unique_ptr<Router> router = std::make_unique<Router>(auth, screens);
};

TEST_F(RouterTest, LaunchThenRestoreLeadsToHomeNotTheFirstTarget) {
    EXPECT_EQ(stack(), (std::vector<QString>{"launch /"}));
    router->go("/servers/abc");  // while the session is being restored
    EXPECT_EQ(topLocationOf(*router), "/");
    signIn();
    EXPECT_TRUE(router->showsShell());
    EXPECT_EQ(topLocationOf(*router), "/home");
    EXPECT_EQ(stack(), (std::vector<QString>{"conversation-list /home"}));
}

TEST_F(RouterTest, AuthRoutesWithoutTheirExtraRedirect) {
    auth.signOut();
    drain();
    EXPECT_EQ(topLocationOf(*router), "/auth");
    router->go("/auth/verify");
    EXPECT_EQ(stack(), (std::vector<QString>{"sign-in /auth", "create-account /auth/register"}));
    router->go("/auth/reset");
    EXPECT_EQ(topLocationOf(*router), "/auth/forgot");
    router->go("/auth/devices");
    EXPECT_EQ(stack(), (std::vector<QString>{"sign-in /auth"}));
    router->go("/auth/verify", QString("sent"));
    EXPECT_EQ(stack(), (std::vector<QString>{"sign-in /auth", "check-email /auth/verify"}));
    // A registered screen decides which extra it takes.
    screens.add(RouteScreenEntry{"reset-password", "", {}, [](const std::any& e) { return e.type() == typeid(int); }});
    router->go("/auth/reset", QString("wrong kind"));
    EXPECT_EQ(topLocationOf(*router), "/auth/forgot");
    router->go("/auth/reset", 7);
    EXPECT_EQ(topLocationOf(*router), "/auth/reset");
}

TEST_F(RouterTest, BranchesKeepTheirStacksAndReselectionResets) {
    signIn();
    router->go("/servers/abc", QString("args"));
    EXPECT_EQ(stack(), (std::vector<QString>{"server-list /servers", "server /servers/abc"}));
    router->goBranch(0, false);
    EXPECT_EQ(topLocationOf(*router), "/home");
    router->goBranch(2, false);
    EXPECT_EQ(topLocationOf(*router), "/servers/abc");
    router->goBranch(2, true);
    EXPECT_EQ(stack(), (std::vector<QString>{"server-list /servers"}));
    // Without its extra a server's location shows the server list.
    router->go("/servers/xyz");
    EXPECT_EQ(stack(), (std::vector<QString>{"server-list /servers", "server-list /servers/xyz"}));
    EXPECT_TRUE(isShellLocation(topLocationOf(*router)));
}

TEST_F(RouterTest, PushCompletesWhenPoppedAndTopLocationFollowsPushes) {
    signIn();
    router->go("/servers/abc", QString("args"));
    int popped = 0;
    router->push("/calls/incoming", {}, [&] { ++popped; });
    EXPECT_EQ(topLocationOf(*router), "/calls/incoming");
    EXPECT_TRUE(router->pop());
    EXPECT_EQ(popped, 1);
    EXPECT_EQ(topLocationOf(*router), "/servers/abc");
    // A screen replaced by a go completes its push too.
    router->push("/calls/incoming", {}, [&] { ++popped; });
    router->go("/home");
    EXPECT_EQ(popped, 2);
    // A completion may navigate: it runs once the stacks are whole again.
    router->push("/settings/about", {}, [&] { router->go("/friends"); });
    router->push("/settings/media");
    router->go("/servers");
    EXPECT_EQ(topLocationOf(*router), "/friends");
}

// canPop() tells beforehand what pop() will do, outside the shell, in a
// branch and over the shell; the stack's changes are announced.
TEST_F(RouterTest, CanPopTellsWhetherPopWouldCloseAScreen) {
    int changes = 0;
    QObject::connect(router.get(), &Router::changed, [&] { ++changes; });
    auth.signOut();
    drain();
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool canPop;
    };
    const Case cases[] = {
        {"sign-in at start", [] {}, false},
        {"create account pushed over it", [&] { router->push("/auth/register"); }, true},
        {"sign-in pushed over that", [&] { router->push("/auth"); }, true},
        {"a location with its parent page", [&] { router->go("/auth/verify"); }, true},
        {"the signed-in shell's first page", [&] { signIn(); }, false},
        {"a page deeper in a branch", [&] { router->go("/servers/abc", QString("args")); }, true},
        {"a page pushed over the shell",
         [&] {
             router->go("/home");
             router->push("/settings/about");
         },
         true},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(router->canPop(), c.canPop) << c.what;
        const int before = changes;
        EXPECT_EQ(router->pop(), c.canPop) << c.what;
        EXPECT_EQ(changes > before, c.canPop) << c.what;
    }
}

TEST_F(RouterTest, AScreenThatCannotBeMadeShowsNotFound) {
    screens.add({"about", "qrc:/about.qml",
                 [](const RouteContext&) -> std::unique_ptr<RouteScreen> { throw std::runtime_error("no database"); }});
    signIn();
    router->push("/settings/about");
    EXPECT_EQ(router->pages().back()->screen, kNotFoundScreen);
    EXPECT_EQ(topLocationOf(*router), "/settings/about");
    EXPECT_TRUE(router->pop());
    EXPECT_EQ(topLocationOf(*router), "/home");
}

TEST_F(RouterTest, ACallScreenClosingItselfLeavesTheRestInPlace) {
    signIn();
    int closed = 0;
    router->push("/calls/incoming", {}, [&] { ++closed; });
    const quint64 incoming = router->pages().back()->key;
    router->push("/settings/about");
    router->remove(incoming);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(topLocationOf(*router), "/settings/about");
    router->remove(incoming);  // gone already
    EXPECT_EQ(closed, 1);
    router->pop();
    EXPECT_FALSE(router->pop());  // the shell stays
    EXPECT_EQ(topLocationOf(*router), "/home");
}

TEST_F(RouterTest, SignOutUnderAPushedScreenReplacesEverything) {
    signIn();
    router->push("/settings/about");
    EXPECT_EQ(topLocationOf(*router), "/settings/about");
    auth.signOut();
    drain();
    EXPECT_FALSE(router->showsShell());
    EXPECT_EQ(stack(), (std::vector<QString>{"sign-in /auth"}));
    // Signed out, the call and profile routes stay.
    router->go("/calls/incoming");
    router->go("/users/u2");
    EXPECT_EQ(topLocationOf(*router), "/users/u2");
    auth.signOut();
    drain();
    EXPECT_EQ(topLocationOf(*router), "/users/u2");
}

TEST_F(RouterTest, UnknownLocationsShowNotFoundAfterTheSignInRedirect) {
    signIn();
    router->go("/settings/nothing?x=1");
    EXPECT_EQ(stack(), (std::vector<QString>{"not-found /settings/nothing"}));
    EXPECT_EQ(topLocationOf(*router), "/settings/nothing");
    router->go("/servers/join");
    EXPECT_EQ(stack(), (std::vector<QString>{"join-server /servers/join"}));
    auth.signOut();
    drain();
    router->go("/settings/nothing");
    EXPECT_EQ(topLocationOf(*router), "/auth");
}

TEST_F(RouterTest, PagesGetTheirScreensAndCloseThemWhenTheyGo) {
    int made = 0;
    int closed = 0;
    struct Screen final : RouteScreen {
        explicit Screen(int& closed) : closed_(closed) {}
        QObject* facade() override { return &facade_; }
        void close() override { ++closed_; }
        int& closed_;
        QObject facade_;
    };
    QString seenCode;
    screens.add({"join-server", "qrc:/join.qml", [&](const RouteContext& context) {
                     ++made;
                     seenCode = context.params.value("code");
                     return std::make_unique<Screen>(closed);
                 }});
    signIn();
    router->push("/servers/join/AB%2FC?ref=x");
    EXPECT_EQ(made, 1);
    EXPECT_EQ(seenCode, "AB/C");
    EXPECT_EQ(router->pages().back()->qmlFile, "qrc:/join.qml");
    router->pop();
    EXPECT_EQ(closed, 1);
}

TEST_F(RouterTest, AScreenThatNamesItsOwnFileIsDrawnWithIt) {
    struct Named final : RouteScreen {
        explicit Named(QString file) : file_(std::move(file)) {}
        QObject* facade() override { return &facade_; }
        QString qmlFile() const override { return file_; }
        QString file_;
        QObject facade_;
    };
    struct Case {
        QString named;
        QString drawn;
    };
    const std::vector<Case> cases{{"", "qrc:/join.qml"}, {"qrc:/other.qml", "qrc:/other.qml"}};
    QString named;
    screens.add({"join-server", "qrc:/join.qml", [&](const RouteContext&) { return std::make_unique<Named>(named); }});
    signIn();
    for (const Case& c : cases) {
        named = c.named;
        router->push("/servers/join");
        EXPECT_EQ(router->pages().back()->qmlFile, c.drawn) << c.named.toStdString();
        router->pop();
    }
}

}  // namespace
}  // namespace kavru::shell::test
