// App links: invite codes, the link forms, the links of message text, the
// door and the pending slots.

#include "core/links/app_link_door.h"
#include "core/links/app_links.h"
#include "tests/fakes/app/fake_auth_session.h"
#include "tests/support/loop_test.h"

#include <gmock/gmock.h>

namespace kavru {
namespace {

const QString kWeb = QStringLiteral("kavru.app");

TEST(AppLinksTest, InviteCodeTable) {
    struct Case {
        const char* text;
        std::optional<QString> normal;
    };
    const Case cases[] = {
        {"abc 12 34", "ABC-1234"},  {"abc--1234", "ABC-1234"},  {"ABCI234", "ABC-1234"},  {" abcl234 ", "ABC-1234"},
        {"ABC-O234", "ABC-0234"},   {"ABC\t1234", "ABC-1234"},  {"ABC123", std::nullopt}, {"ABC12345", std::nullopt},
        {"ABU-1234", std::nullopt}, {"ABC-123!", std::nullopt}, {"", std::nullopt},       {"ÄBC-1234", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeServerInviteCode(QString::fromUtf8(c.text)), c.normal) << c.text;
        EXPECT_EQ(isServerInviteCode(QString::fromUtf8(c.text)), c.normal.has_value()) << c.text;
    }
    EXPECT_TRUE(isConversationInviteToken(" 0F8FAD5B-D9CB-469F-A165-70867728950E "));
    EXPECT_TRUE(isConversationInviteToken("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_FALSE(isConversationInviteToken("0f8fad5b-d9cb-469f-a165-70867728950"));
}

TEST(AppLinksTest, LinkFormTable) {
    struct Case {
        const char* uri;
        std::optional<QString> invite;
        std::optional<QString> bot;
    };
    const Case cases[] = {
        {"kavru://invite/abc-1234", "abc-1234", std::nullopt},
        {"KAVRU://INVITE/ABC-1234", "ABC-1234", std::nullopt},
        {"kavru://invite/0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e", std::nullopt},
        {"kavru://invite/nope/ABC-1234", std::nullopt, std::nullopt},
        {"kavru://invite/", std::nullopt, std::nullopt},
        {"https://kavru.app/i/ABC-1234", "ABC-1234", std::nullopt},
        {"https://www.kavru.app/i/ABC-1234/", "ABC-1234", std::nullopt},
        {"https://KAVRU.app/i/abc1234", "abc1234", std::nullopt},
        {"https://kavru.app:443/i/ABC-1234", std::nullopt, std::nullopt},
        {"http://kavru.app/i/ABC-1234", std::nullopt, std::nullopt},
        {"https://kavru.app/i/ABC-1234/x", std::nullopt, std::nullopt},
        {"https://kavru.app/i/0f8fad5b-d9cb-469f-a165-70867728950e", std::nullopt, std::nullopt},
        {"https://evil.example/i/ABC-1234", std::nullopt, std::nullopt},
        {"kavru://bot/helper", std::nullopt, "helper"},
        {"kavru://bot/@helper", std::nullopt, "helper"},
        {"kavru://bot//%40helper", std::nullopt, "helper"},
        {"kavru://bot/", std::nullopt, std::nullopt},
        {"kavru://bot/@", std::nullopt, std::nullopt},
        {"kavru://bot/h%C3%BCp%2Fx", std::nullopt, "hüp/x"},
        {"kavru://other/helper", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const QUrl uri(QString::fromUtf8(c.uri));
        EXPECT_EQ(inviteTokenFromUri(uri, kWeb), c.invite) << c.uri;
        EXPECT_EQ(botNameFromUri(uri), c.bot) << c.uri;
        EXPECT_EQ(isAppLink(uri, kWeb), c.invite || c.bot) << c.uri;
    }
    EXPECT_FALSE(opensAScreen(QUrl("kavru://invite/0f8fad5b-d9cb-469f-a165-70867728950e"), kWeb));
    EXPECT_TRUE(opensAScreen(QUrl("kavru://invite/ABC-1234"), kWeb));
    EXPECT_EQ(addLinkLocation("a b/c"), "/servers/add-bot/a%20b%2Fc");
    EXPECT_EQ(botAddLinkFor("helper"), "kavru://bot/helper");
    EXPECT_EQ(botNameFromTyped("  @ helper "), "helper");
}

TEST(AppLinksTest, FindLinksTable) {
    struct Case {
        const char* text;
        std::vector<std::pair<const char*, const char*>> links;  // the matched text, the uri
    };
    const Case cases[] = {
        {"see https://example.com/a.", {{"https://example.com/a", "https://example.com/a"}}},
        {"(https://example.com/a)", {{"https://example.com/a", "https://example.com/a"}}},
        {"https://en.wikipedia.org/wiki/Foo_(bar)",
         {{"https://en.wikipedia.org/wiki/Foo_(bar)", "https://en.wikipedia.org/wiki/Foo_(bar)"}}},
        {"go www.example.com, now", {{"www.example.com", "https://www.example.com"}}},
        {"mail me@www.example.com or x.www.example.com", {}},
        {"kavru://invite/ABC-1234!", {{"kavru://invite/ABC-1234", "kavru://invite/ABC-1234"}}},
        {"kavru://invite/nope here", {}},
        {"KAVRU://BOT/helper?", {{"KAVRU://BOT/helper", "kavru://bot/helper"}}},
        {"two: http://a.example \"https://b.example\"",
         {{"http://a.example", "http://a.example"}, {"https://b.example", "https://b.example"}}},
        {"https://", {}},
        {"<https://a.example>", {{"https://a.example", "https://a.example"}}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const auto links = findLinks(text, kWeb);
        ASSERT_EQ(links.size(), c.links.size()) << c.text;
        for (size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(text.mid(links[i].start, links[i].end - links[i].start), QString::fromUtf8(c.links[i].first))
                << c.text;
            EXPECT_EQ(links[i].uri, QUrl(QString::fromUtf8(c.links[i].second))) << c.text;
        }
    }
    // Offsets count UTF-16 units.
    const auto links = findLinks(QStringLiteral("😀 https://a.example"), kWeb);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].start, 3);
}

class RecordingHere final : public LinkHere {
public:
    void showJoinServer(const QString& code) override { joins << code; }
    void push(const QString& location) override { pushes << location; }
    QStringList joins;
    QStringList pushes;
};

TEST(AppLinkDoorTest, TheDoorTable) {
    test::FakeAuthSession session;
    AppLinkDoor door(session, kWeb);
    RecordingHere here;
    const QString token = "0f8fad5b-d9cb-469f-a165-70867728950e";

    EXPECT_TRUE(door.open(QUrl("kavru://invite/abc-1234")));
    EXPECT_TRUE(door.open(QUrl("kavru://bot/@helper")));
    EXPECT_TRUE(door.open(QUrl("kavru://invite/" + token)));  // from outside: ignored
    EXPECT_FALSE(door.open(QUrl("https://example.com")));
    ASSERT_EQ(session.events.size(), 2u);
    EXPECT_EQ(std::get<session::ExternalInviteTokenReceived>(session.events[0]).token, "abc-1234");
    EXPECT_EQ(std::get<session::ExternalAddLinkReceived>(session.events[1]).link, "helper");

    EXPECT_TRUE(door.open(QUrl("kavru://invite/ABC-1234"), &here));
    EXPECT_TRUE(door.open(QUrl("kavru://bot/helper"), &here));
    EXPECT_TRUE(door.open(QUrl("kavru://invite/" + token), &here));  // unconfirmed: nothing
    EXPECT_THAT(here.joins, ::testing::ElementsAre("ABC-1234"));
    EXPECT_THAT(here.pushes, ::testing::ElementsAre("/servers/add-bot/helper"));
    EXPECT_EQ(session.events.size(), 2u);

    EXPECT_EQ(door.signedInAccount(), std::nullopt);
    session.setState(session::Authenticated{"u1", 7, std::nullopt, false});
    EXPECT_EQ(door.signedInAccount(), "u1");
    EXPECT_TRUE(door.open(QUrl("kavru://invite/" + token), &here, door.signedInAccount()));
    ASSERT_EQ(session.events.size(), 3u);
    const auto& confirmed = std::get<session::ConversationInviteJoinConfirmed>(session.events[2]);
    EXPECT_EQ(confirmed.token, token);
    EXPECT_EQ(confirmed.confirmedBy, "u1");
    session.setState(session::Authenticated{"u1", 7, std::nullopt, true});
    EXPECT_EQ(door.signedInAccount(), std::nullopt);
}

class FakeNavigator final : public LinkNavigator {
public:
    QString topLocation() const override { return top; }
    void go(const QString& location) override {
        calls << "go " + location;
        top = location;
    }
    void push(const QString& location) override {
        calls << "push " + location;
        top = location;
    }
    QCoro::Task<> showJoinServer(QString code) override {
        calls << "join " + code;
        auto waiting = closed.future();
        co_await waiting;
    }
    QString top = "/home";
    QStringList calls;
    Completer<void> closed;
};

class PendingLinksTest : public test::LoopTest {};

TEST_F(PendingLinksTest, TheSameInviteTwiceShowsTheJoinSurfaceOnce) {
    FakeNavigator nav;
    PendingInvite invite(nav);
    auto first = invite.open("abc 1234");
    auto second = invite.open("ABC-1234");
    runTask(std::move(second));
    EXPECT_THAT(nav.calls, ::testing::ElementsAre("go /servers", "join ABC-1234"));
    nav.closed.complete();
    runTask(std::move(first));
    nav.top = "/servers/join/ABC-1234";
    runTask(invite.open("ABC-1234"));
    EXPECT_EQ(nav.calls.size(), 2);

    invite.hold("XYZ-0000");
    EXPECT_EQ(invite.take(), "XYZ-0000");
    EXPECT_EQ(invite.take(), std::nullopt);
}

TEST_F(PendingLinksTest, ABotLinkGoesHomeThenPushesItsPage) {
    FakeNavigator nav;
    PendingAddLink add(nav);
    add.open("helper");
    EXPECT_THAT(nav.calls, ::testing::ElementsAre("go /home"));
    drain();
    EXPECT_THAT(nav.calls, ::testing::ElementsAre("go /home", "push /servers/add-bot/helper"));
    add.open("helper");  // already on top
    drain();
    EXPECT_EQ(nav.calls.size(), 2);
}

}  // namespace
}  // namespace kavru
