/*
 * Covers the friends picker in two layers. The model functions, which clean up a query, filter,
 * order and decide when to offer a look-up, are tested on plain values without a loop.
 * FriendsPicker itself runs on a loop with a fake friends reader, a fake user lookup and a real
 * presence store. It reads the friends, takes ticks and query edits, and adds people found by
 * username to the choice. Answers arrive through the loop, so tests drain before they look at the
 * state, and closing a gate holds an answer back.
 */
#include "features/groups/friends_picker.h"
#include "tests/fakes/groups/groups_fakes.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::groups {
namespace {

using social::FriendPresenceState;
using test::friendRow;

QStringList idsOf(const std::vector<PickerFriend>& rows) {
    QStringList ids;
    for (const PickerFriend& f : rows) ids.append(f.userId);
    return ids;
}

// The same for picked users, so that the rows shown and the resulting choice can both be compared
// as ordered id lists.
QStringList idsOf(const std::vector<PickedUser>& rows) {
    QStringList ids;
    for (const PickedUser& f : rows) ids.append(f.userId);
    return ids;
}

TEST(PickerModelTest, QueriesNormaliseAndOfferLookupsOnlyForFullUsernames) {
    // The second username has spaces and capitals on purpose: the comparison has to normalise the
    // friend's name as well as the query.
    const std::vector<PickerFriend> friends{{QStringLiteral("u-ipek"), QStringLiteral("ipek")},
                                            {QStringLiteral("u-ali"), QStringLiteral(" Ali_2 ")}};
    struct Case {
        const char* query;
        const char* normal;
        std::optional<QString> candidate;
    };
    // "@Ana_01 " loses its outer space, then one leading "@", and is lower-cased to "ana_01"; that
    // is a full username no friend has, so it is offered. "@@ana" keeps its second "@", which is
    // not allowed in a username, so nothing is offered.
    const Case cases[] = {
        {"@Ana_01 ", "ana_01", QStringLiteral("ana_01")},
        {"ab", "ab", std::nullopt},                                        // too short
        {"ana.b", "ana.b", std::nullopt},                                  // a dot is not allowed
        {"@@ana", "@ana", std::nullopt},                                   // only one "@" goes
        {"ipek", "ipek", std::nullopt},                                    // a friend already has it
        {"ALI_2", "ali_2", std::nullopt},                                  // the friend's name, trimmed and lower-cased
        {"abcdefghijklmnopqrstu", "abcdefghijklmnopqrstu", std::nullopt},  // 21 characters
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const QString query = QString::fromUtf8(c.query);
        EXPECT_EQ(normalizePickerQuery(query), QString::fromUtf8(c.normal)) << c.query;
        // Gets the raw query and not the normalised one, so the function must normalise it itself.
        EXPECT_EQ(addByUsernameCandidate(friends, query), c.candidate) << c.query;
    }
}

TEST(PickerModelTest, TurkishCaseFormsAllFindTheFriend) {
    const std::vector<PickerFriend> friends{{QStringLiteral("u-ipek"), QStringLiteral("ipek")},
                                            {QStringLiteral("u-zey"), QStringLiteral("zeynep")}};
    // Ordinary lower-casing would keep these apart, as Turkish has a dotted and a dotless i, each
    // with its own capital. The search must treat I, İ, ı and i as one letter, and also drop the
    // "@".
    for (const char* query : {"ipek", "IPEK", "İPEK", "ıpek", "@ipek"}) {
        EXPECT_EQ(idsOf(filterPickerFriends(friends, QString::fromUtf8(query))), QStringList{QStringLiteral("u-ipek")})
            << query;
    }
    EXPECT_EQ(filterPickerFriends(friends, QStringLiteral("  ")).size(), 2u) << "an empty query shows everyone";
}

TEST(PickerModelTest, OrdersByPresenceThenFoldedLabelByCharacterCode) {
    const std::vector<storage::Friend> rows{
        friendRow(QStringLiteral("u-ali"), QStringLiteral("ali")),
        friendRow(QStringLiteral("u-zey"), QStringLiteral("zeynep")),
        friendRow(QStringLiteral("u-ali_2"), QStringLiteral("ali_2")),
        friendRow(QStringLiteral("u-ali2"), QStringLiteral("ali2")),
        friendRow(QStringLiteral("u-nameless"), std::nullopt),
    };
    // Only two friends have a state; stateOf below reports the others as offline.
    const std::map<QString, FriendPresenceState> states{{QStringLiteral("u-zey"), FriendPresenceState::online},
                                                        {QStringLiteral("u-ali"), FriendPresenceState::away}};
    const auto stateOf = [&](const QString& id) {
        const auto it = states.find(id);
        return it == states.end() ? FriendPresenceState::offline : it->second;
    };
    const auto ordered = orderFriendsForPicker(rows, stateOf, {QStringLiteral("u-ali2")});
    // Online zeynep comes first, then ali who is away, then the offline ones by label. "ali2" goes
    // before "ali_2" because the character code of "2" is 50 and that of "_" is 95; a
    // language-aware sort could place them differently.
    EXPECT_EQ(idsOf(ordered), (QStringList{"u-zey", "u-ali", "u-ali2", "u-ali_2", "u-nameless"}));
    // Being a member marks the row but does not move it or take it out of the list.
    EXPECT_TRUE(ordered[2].alreadyMember);
    EXPECT_FALSE(ordered[3].alreadyMember);
    EXPECT_EQ(ordered[4].label(), QStringLiteral("u-nameless")) << "a friend without a username goes by the id";
    // The filter must search the same label that is shown, so the id is matched when there is no
    // username.
    EXPECT_EQ(idsOf(filterPickerFriends(ordered, QStringLiteral("nameless"))), QStringList{"u-nameless"});
}

TEST(PickerModelTest, EmptyStateOnlyForAQueryWithoutRows) {
    EXPECT_TRUE(showPickerEmptyState(false, QStringLiteral("zz")));
    // " @ " normalises to nothing, so it counts as no query and no empty state is due.
    EXPECT_FALSE(showPickerEmptyState(false, QStringLiteral(" @ ")));
    EXPECT_FALSE(showPickerEmptyState(true, QStringLiteral("zz")));
}

class FriendsPickerTest : public kavru::test::LoopTest {
protected:
    // The three friends come from the reader, while dia and helperbot can only be found by a
    // look-up. The last argument marks helperbot as a bot.
    FriendsPickerTest() {
        reader.rows = {friendRow(QStringLiteral("u-ana"), QStringLiteral("ana")),
                       friendRow(QStringLiteral("u-bo"), QStringLiteral("bo")),
                       friendRow(QStringLiteral("u-cem"), QStringLiteral("cem"))};
        users.add(QStringLiteral("u-dia"), QStringLiteral("dia"));
        users.add(QStringLiteral("u-bot"), QStringLiteral("helperbot"), true);
    }
    // Drains before returning, so a test gets a picker that already has its friends. Members are
    // the people already in the group.
    std::unique_ptr<FriendsPicker> make(QSet<QString> members = {}) {
        auto picker = std::make_unique<FriendsPicker>(reader, presence, users, std::move(members));
        drain();
        return picker;
    }

    // The picker is given these objects, and each test holds it as a local, so it is destroyed
    // before them.
    test::FakeFriendsReader reader;
    test::FakeUserLookup users;
    social::FriendPresenceStore presence;
};

TEST_F(FriendsPickerTest, ReadsFriendsOnceAndShowsNothingBefore) {
    reader.gate.close();
    FriendsPicker picker(reader, presence, users, {});
    drain();
    // No value means the friends are not read yet, which differs from a read that found none.
    EXPECT_FALSE(picker.state().friends.has_value());
    reader.gate.open();
    drain();
    ASSERT_TRUE(picker.state().friends.has_value());
    EXPECT_EQ(reader.reads, 1);
}

TEST_F(FriendsPickerTest, ChoiceKeepsTickOrderThenLookupsAndSkipsMembers) {
    auto picker = make({QStringLiteral("u-bo")});
    // cem is ticked before ana, against the order of the rows, so the choice can only match if it
    // keeps the order of ticking.
    picker->toggle(QStringLiteral("u-cem"), true);
    picker->toggle(QStringLiteral("u-bo"), true);  // already in the group: not changeable
    picker->toggle(QStringLiteral("u-ana"), true);
    picker->toggle(QStringLiteral("u-stranger"), true);  // not a friend
    EXPECT_EQ(idsOf(picker->state().choice()), (QStringList{"u-cem", "u-ana"}));

    picker->setQuery(QStringLiteral("@Dia"));
    // The offer is the normalised name, "dia" for "@Dia". It is asserted because the look-up that
    // follows depends on it.
    ASSERT_EQ(picker->lookupOffered(), QStringLiteral("dia"));
    picker->lookUp();
    drain();
    EXPECT_EQ(picker->state().query, QString()) << "the field empties after a look-up";
    EXPECT_EQ(users.recorded, QStringList{"u-dia"}) << "the picture stamp is recorded";
    // People found by username come after all ticked friends.
    EXPECT_EQ(idsOf(picker->state().choice()), (QStringList{"u-cem", "u-ana", "u-dia"}));

    picker->setQuery(QStringLiteral("dia"));
    EXPECT_FALSE(picker->lookupOffered()) << "a person looked up is not offered again";

    // The two kinds of pick are removed in different ways: a friend by unticking, a person looked
    // up through removeResolved.
    picker->toggle(QStringLiteral("u-cem"), false);
    picker->removeResolved(QStringLiteral("u-dia"));
    EXPECT_EQ(idsOf(picker->state().choice()), (QStringList{"u-ana"}));
}

TEST_F(FriendsPickerTest, LookupFailuresBecomeTheErrorLineAndAddNothing) {
    // The status alone must not decide the error: this 404 has no code, so it counts as a failed
    // look-up and not as a missing user. "nobody" is simply never added to the fake.
    users.failures[QStringLiteral("nocode")] =
        std::make_exception_ptr(ApiException(QStringLiteral("gone"), 404, std::nullopt));
    users.failures[QStringLiteral("offline")] = std::make_exception_ptr(std::runtime_error("network"));
    struct Case {
        const char* query;
        ResolveError error;
        const char* en;
    };
    const Case cases[] = {
        {"nobody", ResolveError::notFound, "No one by that name."},
        {"nocode", ResolveError::failed, "Lookup failed."},  // a 404 without an error code
        {"offline", ResolveError::failed, "Lookup failed."},
        {"helperbot", ResolveError::bot, "Bots can't be in direct chats or groups."},
    };
    for (const Case& c : cases) {
        // A new picker per row, so no error or query is carried over from the row before.
        auto picker = make();
        picker->setQuery(QString::fromLatin1(c.query));
        picker->lookUp();
        drain();
        EXPECT_FALSE(picker->state().resolving) << c.query;
        EXPECT_EQ(picker->state().resolveError, c.error) << c.query;
        EXPECT_EQ(resolveErrorText(c.error).pick(u"en"), QString::fromUtf8(c.en));
        EXPECT_TRUE(picker->state().resolved.empty()) << c.query;
        EXPECT_EQ(picker->state().query, QString::fromLatin1(c.query)) << "the typed name stays";
        // Any edit will do; "x" is itself too short to be looked up.
        picker->setQuery(QStringLiteral("x"));
        EXPECT_FALSE(picker->state().resolveError) << "the next edit clears the error";
    }
}

TEST_F(FriendsPickerTest, OneLookupAtATimeAndNoneAfterClosing) {
    // The gate keeps the first look-up unanswered, so the second call meets one still running and
    // must not ask again. The friends reader has its own gate, so make can still load the rows.
    users.gate.close();
    auto picker = make();
    picker->setQuery(QStringLiteral("dia"));
    picker->lookUp();
    picker->lookUp();
    drain();
    EXPECT_EQ(users.asked.size(), 1);
    // Closed while the look-up is waiting, and only then is the answer let through.
    picker->close();
    users.gate.open();
    drain();
    EXPECT_TRUE(picker->state().resolved.empty()) << "a look-up ending after the picker left changes nothing";
}

TEST_F(FriendsPickerTest, PresenceChangesReorderLive) {
    auto picker = make();
    // With no reports everyone is offline, so the names alone give the order.
    EXPECT_EQ(idsOf(picker->ordered()), (QStringList{"u-ana", "u-bo", "u-cem"}));
    test::reportPresence(presence, QStringLiteral("u-cem"), QStringLiteral("online"));
    drain();
    EXPECT_EQ(idsOf(picker->ordered()), (QStringList{"u-cem", "u-ana", "u-bo"}));
    // The friends themselves have not changed, so the revision is what makes the state differ and
    // shows listeners that the order may be new.
    EXPECT_GT(picker->state().presenceRevision, 0);
}

TEST_F(FriendsPickerTest, EmptyStateForAQueryMatchingNothing) {
    auto picker = make();
    // Two characters are too few for a username, so there is neither a matching friend nor a
    // look-up row. At three, "zzz" can be looked up, and that row takes the place of the empty
    // state.
    picker->setQuery(QStringLiteral("zz"));
    EXPECT_TRUE(picker->showsEmptyState());
    picker->setQuery(QStringLiteral("zzz"));
    EXPECT_FALSE(picker->showsEmptyState()) << "a full username offers the look-up row";
    picker->setQuery(QString());
    EXPECT_FALSE(picker->showsEmptyState());
}

}  // namespace
}  // namespace kavru::groups
