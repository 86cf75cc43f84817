/*
 * Drives a SendToFriendsFacade, the list of friends a server's invite link can be sent to, against
 * the scripted ServersTestbed. A test first sets the friends, the server's members and their
 * presence, then builds the list with makeFriendsList, which drains once so that the first read is
 * over. After that it acts on the list, drains again and compares rows, per-friend send states and
 * toasts. The testbed also logs each request as a string, so the tests can prove what was asked,
 * in which order, and that a repeated press asks nothing more.
 */
#include "features/servers/invite_friends.h"

#include "shared/theme/theme_controller.h"
#include "tests/fakes/servers/servers_testbed.h"
#include "tests/support/loop_test.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kavru::servers {
namespace {

class SendToFriendsTest : public kavru::test::LoopTest {
protected:
    // The theme and testbed are built from objects that must already exist: clock comes from the
    // base class and registry is declared before both.
    SendToFriendsTest() : theme(clock), testbed(registry) { testbed.reset(); }

    std::unique_ptr<SendToFriendsFacade> makeFriendsList() {
        auto list =
            std::make_unique<SendToFriendsFacade>(testbed.inviteFriends, testbed.presence, theme, QStringLiteral("s1"),
                                                  QStringLiteral("https://kavru.app/i/K"));
        // The spy is attached before the drain so that a toast raised during the first read is
        // counted too. Each call replaces the previous spy, so toasts speaks only for the list
        // made last.
        toasts = std::make_unique<QSignalSpy>(list.get(), &SendToFriendsFacade::toast);
        drain();
        return list;
    }
    static QStringList inviteRowIds(const SendToFriendsFacade& list) {
        QStringList ids;
        for (const QVariant& row : list.rows()) ids << row.toMap().value("userId").toString();
        return ids;
    }
    // A missing row gives "absent", which keeps it apart from a row that is there with an empty
    // send state, the value expected after a refused send.
    static QString sendStateOf(const SendToFriendsFacade& list, const QString& userId) {
        for (const QVariant& row : list.rows()) {
            if (row.toMap().value("userId") == userId) return row.toMap().value("send").toString();
        }
        return QStringLiteral("absent");
    }

    // Members are constructed in this order and destroyed in reverse, so registry has to stay
    // above the testbed that is built on it.
    ServiceRegistry registry;
    ThemeController theme;
    test::ServersTestbed testbed;
    std::unique_ptr<QSignalSpy> toasts;
};

TEST_F(SendToFriendsTest, FriendsOutsideTheServerByPresenceAndSearch) {
    // The asked column is the exact request log. With no friends the member roster is not
    // requested, and after a failed friends read it is not requested either. A search without a
    // match stays "ready" with no rows, while "empty" means there is nobody left to invite.
    const struct {
        const char* name;
        QVariantList friends;
        QStringList members;
        bool failRead;
        QString query;
        QString phase;
        QStringList asked;
        QStringList rows;
    } cases[] = {
        {"no friends: no roster asked", {}, {}, false, "", "empty", {"friends"}, {}},
        {"every friend a member",
         {QVariantMap{{"id", "u1"}, {"name", "ada"}}},
         {"u1"},
         false,
         "",
         "empty",
         {"friends", "members:s1"},
         {}},
        {"online first, then by name",
         {QVariantMap{{"id", "u1"}, {"name", "ada"}}, QVariantMap{{"id", "u2"}, {"name", "bob"}},
          QVariantMap{{"id", "u3"}, {"name", "cem"}}, QVariantMap{{"id", "u4"}, {"name", "dan"}}},
         {"u4"},
         false,
         "",
         "ready",
         {"friends", "members:s1"},
         {"u3", "u2", "u1"}},
        {"a search",
         {QVariantMap{{"id", "u1"}, {"name", "ada"}}, QVariantMap{{"id", "u2"}, {"name", "bob"}}},
         {},
         false,
         "@BO",
         "ready",
         {"friends", "members:s1"},
         {"u2"}},
        {"a search that matches nobody",
         {QVariantMap{{"id", "u1"}, {"name", "ada"}}},
         {},
         false,
         "zz",
         "ready",
         {"friends", "members:s1"},
         {}},
        {"a failed read", {QVariantMap{{"id", "u1"}, {"name", "ada"}}}, {}, true, "", "failed", {"friends"}, {}},
    };
    for (const auto& c : cases) {
        testbed.reset();
        testbed.setInviteFriends(c.friends, c.members);
        // The same presence holds for every case. In the ordering case u4 is a member and drops
        // out, u3 is online and comes first, and u2 is away and still precedes u1, though "ada"
        // sorts before "bob". So away ranks above a friend with no presence set.
        testbed.setFriendPresence("u3", "online");
        testbed.setFriendPresence("u2", "away");
        // This has to come after the reset and before the list is made, because making the list
        // already performs the read.
        if (c.failRead) testbed.inviteFriends.readFailure = test::serversTestFailure("offline", 0);
        auto list = makeFriendsList();
        // No drain follows, so the filter must apply at once. "@BO" finds "bob", which means the
        // leading @ and the letter case do not count.
        list->setQuery(c.query);
        EXPECT_EQ(list->phase(), c.phase) << c.name;
        EXPECT_EQ(testbed.friendAsks(), c.asked) << c.name;
        EXPECT_EQ(inviteRowIds(*list), c.rows) << c.name;
        if (c.failRead) {
            EXPECT_EQ(list->failure(), "Couldn't reach the server. Check your connection.") << c.name;
        }
    }
}

TEST_F(SendToFriendsTest, AFriendComingOnlineMovesUp) {
    testbed.setInviteFriends({QVariantMap{{"id", "u1"}, {"name", "ada"}}, QVariantMap{{"id", "u2"}, {"name", "bob"}}},
                             {});
    auto list = makeFriendsList();
    // Attached only after the first read, so a recorded change can come only from the presence
    // update below.
    QSignalSpy changed(list.get(), &SendToFriendsFacade::changed);
    EXPECT_EQ(inviteRowIds(*list), (QStringList{"u1", "u2"}));
    testbed.setFriendPresence("u2", "online");
    drain();
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(inviteRowIds(*list), (QStringList{"u2", "u1"}));
}

TEST_F(SendToFriendsTest, OneSendPerFriendUntilItFails) {
    testbed.setInviteFriends({QVariantMap{{"id", "u1"}, {"name", "ada"}}}, {});
    auto list = makeFriendsList();
    // The log entry for one send: the friend's id, then the link handed over in makeFriendsList.
    const QString send = "send:u1:https://kavru.app/i/K";

    // Two quick presses: one message; the button reads "Sent" after.
    testbed.holdFriendSends(true);
    // The send is held open, so the second press arrives while the first is still under way and
    // must be ignored.
    list->send("u1");
    list->send("u1");
    drain();
    EXPECT_EQ(sendStateOf(*list, "u1"), "sending");
    testbed.releaseFriendSends();
    drain();
    EXPECT_EQ(sendStateOf(*list, "u1"), "sent");
    // A third press, now in the "sent" state, must not send either. The count of 1 below covers
    // all three presses.
    list->send("u1");
    drain();
    EXPECT_EQ(testbed.friendAsks().count(send), 1);

    // A refused send: the toast names the friend, and the friend may be
    // sent to again.
    testbed.reset();
    testbed.setInviteFriends({QVariantMap{{"id", "u1"}, {"name", "ada"}}}, {});
    testbed.refuseFriendSends(true);
    // The earlier list is still alive, but toasts now watches this one.
    auto again = makeFriendsList();
    again->send("u1");
    drain();
    // An empty state on a row that exists is what lets the friend be sent to again.
    EXPECT_EQ(sendStateOf(*again, "u1"), "");
    ASSERT_EQ(toasts->size(), 1);
    EXPECT_TRUE(toasts->at(0).at(1).toBool());
    testbed.refuseFriendSends(false);
    again->send("u1");
    drain();
    EXPECT_EQ(sendStateOf(*again, "u1"), "sent");
    // The refused send and the accepted one. The send from the first half is not in this count,
    // since the reset above emptied the log.
    EXPECT_EQ(testbed.friendAsks().count(send), 2);
}

TEST_F(SendToFriendsTest, ASendEndingAfterTheListClosedChangesNothing) {
    testbed.setInviteFriends({QVariantMap{{"id", "u1"}, {"name", "ada"}}}, {});
    testbed.holdFriendSends(true);
    auto list = makeFriendsList();
    list->send("u1");
    drain();
    // The list is destroyed while its send is still held, so the release below delivers an answer
    // to an owner that no longer exists. The spy lives in the fixture and can still be read
    // afterwards.
    list.reset();
    testbed.releaseFriendSends();
    drain();
    EXPECT_EQ(toasts->size(), 0);
}

}  // namespace
}  // namespace kavru::servers
