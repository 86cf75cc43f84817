/*
 * Checks how a person's presence is worked out from two sources, the friends state and the
 * presence store. The plain function friendPresenceOf is tested first with a table, then
 * FriendPresenceSource, which answers the same question as strings and signals changes. Friendship
 * decides first: a report in the store counts only for a friend, and a friend without a report is
 * offline. The source tests change one input at a time and drain the loop before counting signals.
 */
#include "base/async/completer.h"
#include "core/storage/queries.h"
#include "features/groups/friend_presence.h"
#include "tests/fakes/groups/groups_fakes.h"
#include "shared/theme/theme_controller.h"
#include "tests/support/db_loop_test.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kavru::groups {
namespace {

using social::FriendPresenceStore;

storage::Friend friendRow(const char* id, const char* name) {
    storage::Friend f;
    f.userId = QString::fromLatin1(id);
    f.username = QString::fromLatin1(name);
    return f;
}

// Marks both friends and requests as loaded, so an empty list means having no friends rather than
// not knowing them yet.
FriendsState friendsOf(std::initializer_list<storage::Friend> rows) {
    FriendsState state;
    state.friends = rows;
    state.friendsLoaded = true;
    state.requestsLoaded = true;
    return state;
}

// Stands in for the real friends holder. It starts with a default state, and set pushes a whole
// new state to whoever listens.
class ScriptedFriends final : public Cubit<FriendsState> {
public:
    ScriptedFriends() : Cubit(FriendsState{}) {}
    void set(FriendsState next) { emitState(std::move(next)); }
};

TEST(FriendPresenceLookTest, DotAndStateByFriendshipAndStore) {
    FriendPresenceStore store;
    // Reports are stored for a stranger too, so the table can show that the missing friendship,
    // and not a missing report, hides the presence.
    test::reportPresence(store, QStringLiteral("ana"), QStringLiteral("online"));
    test::reportPresence(store, QStringLiteral("ali"), QStringLiteral("away"));
    test::reportPresence(store, QStringLiteral("stranger"), QStringLiteral("online"));
    const FriendsState friends = friendsOf({friendRow("ana", "ana"), friendRow("ali", "ali"), friendRow("zey", "zey")});
    struct Case {
        const char* userId;
        // Pointers, so that a row can pass nullptr for a holder that does not exist.
        const FriendsState* friends;
        const FriendPresenceStore* store;
        FriendPresenceLook expected;
    };
    const Case cases[] = {
        {"ana", &friends, &store, {PresenceDot::online, FriendPresenceState::online}},
        {"ali", &friends, &store, {PresenceDot::away, FriendPresenceState::away}},
        // A friend the store has nothing for is offline.
        {"zey", &friends, &store, {PresenceDot::offline, FriendPresenceState::offline}},
        // Not a friend: no dot and no state, whatever the store holds.
        {"stranger", &friends, &store, {PresenceDot::none, std::nullopt}},
        // No store: a friend is offline.
        {"ana", &friends, nullptr, {PresenceDot::offline, FriendPresenceState::offline}},
        // No friends holder: never a presence.
        {"ana", nullptr, &store, {PresenceDot::none, std::nullopt}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(friendPresenceOf(c.friends, c.store, QString::fromLatin1(c.userId)), c.expected) << c.userId;
    }
}

TEST(FriendPresenceLookTest, StateWordsInBothLanguages) {
    struct Case {
        FriendPresenceState state;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        {FriendPresenceState::online, "Online", "Çevrimiçi"},
        {FriendPresenceState::away, "Away", "Uzakta"},
        {FriendPresenceState::offline, "Offline", "Çevrimdışı"},
    };
    for (const Case& c : cases) {
        // fromUtf8 is needed for the expected words, since the Turkish ones contain letters
        // outside Latin-1.
        EXPECT_EQ(friendStateWord(c.state).pick(u"en"), QString::fromUtf8(c.en));
        EXPECT_EQ(friendStateWord(c.state).pick(u"tr"), QString::fromUtf8(c.tr));
    }
}

// The inputs are fixture members and each test makes its source as a local, so the source is
// destroyed before the objects it was given.
class FriendPresenceSourceTest : public kavru::test::LoopTest {
protected:
    ThemeController theme{clock};
    FriendPresenceStore store;
    ScriptedFriends friends;
};

TEST_F(FriendPresenceSourceTest, FollowsFriendshipWithoutPresenceEvents) {
    // Reported before the source exists and not repeated later. The "away" seen further down must
    // therefore be read from the store once the friendship appears.
    test::reportPresence(store, QStringLiteral("ana"), QStringLiteral("away"));
    FriendPresenceSource source(friends, store, theme);
    // Without a friendship the dot is the word "none", while the state is an empty string.
    EXPECT_EQ(source.dotOf(QStringLiteral("ana")), QStringLiteral("none"));
    EXPECT_EQ(source.stateOf(QStringLiteral("ana")), QString());

    QSignalSpy friendsSpy(&source, &FriendPresenceSource::friendsChanged);
    friends.set(friendsOf({friendRow("ana", "ana")}));
    // The loop runs before the count is taken, so the check does not depend on the signal firing
    // inside set.
    drain();
    EXPECT_EQ(friendsSpy.count(), 1);
    EXPECT_EQ(source.dotOf(QStringLiteral("ana")), QStringLiteral("away"));
    EXPECT_EQ(source.wordOf(QStringLiteral("ana")), QStringLiteral("Away"));
    theme.setLanguage(QStringLiteral("tr"));
    // Nothing is drained after the language change, so the word has to be picked in the current
    // language when it is asked for.
    EXPECT_EQ(source.wordOf(QStringLiteral("ana")), QStringLiteral("Uzakta"));

    // Ending the friendship must hide the presence although the store still holds "away" for ana.
    friends.set(friendsOf({}));
    drain();
    EXPECT_EQ(source.dotOf(QStringLiteral("ana")), QStringLiteral("none"));
    EXPECT_EQ(source.wordOf(QStringLiteral("ana")), QString());
}

// The friends state is empty here, so the signal goes out for a reported user whether or not they
// are a friend. Two reports give two signals in the order of the reports, not one merged signal.
TEST_F(FriendPresenceSourceTest, AnnouncesEachUsersChangeByName) {
    FriendPresenceSource source(friends, store, theme);
    QSignalSpy spy(&source, &FriendPresenceSource::presenceChanged);
    test::reportPresence(store, QStringLiteral("ana"), QStringLiteral("online"));
    test::reportPresence(store, QStringLiteral("ali"), QStringLiteral("away"));
    drain();
    ASSERT_EQ(spy.count(), 2);
    // The outer index picks the signal, the inner one its argument; the first argument is the user
    // id.
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("ana"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("ali"));
}

TEST_F(FriendPresenceSourceTest, WithoutFriendsNobodyHasPresence) {
    test::reportPresence(store, QStringLiteral("ana"), QStringLiteral("online"));
    FriendPresenceSource source(friends, store, theme);
    EXPECT_EQ(source.dotOf(QStringLiteral("ana")), QStringLiteral("none"));
    // A report alone must not make someone a friend.
    EXPECT_FALSE(source.isFriend(QStringLiteral("ana")));
}

}  // namespace
}  // namespace kavru::groups
