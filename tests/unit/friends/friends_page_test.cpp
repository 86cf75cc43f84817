/*
 * Checks what the friends page shows: first the choice of friend lines and the texts by
 * themselves, then the facade on top of a real cubit and presence store with fake tables, actions,
 * sync and calls. A test acts on the facade or its add form, answers the fake behind it, drains
 * the loop and reads properties, row counts or recorded signals. The fakes keep their calls across
 * a whole test, so answers are given by position in that list.
 */
#include "features/friends/friends_page.h"
#include "features/friends/friends_texts.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/friends/friends_fakes.h"
#include "tests/support/loop_test.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kavru::friends {
namespace {

using social::FriendPresenceState;

// With onlineOnly set, away counts as online: of a (away), b (offline), c (online) and d (offline)
// the result is a, c, in the order of the input and not grouped by state.
TEST(FriendLinesTest, OnlineKeepsOnlineAndAwayInListOrder) {
    const std::vector<storage::Friend> friends{test::friendRow("a", "ana"), test::friendRow("b", "bora"),
                                               test::friendRow("c", "cem"), test::friendRow("d", "deniz")};
    const auto stateOf = [](const QString& id) {
        if (id == u"a") return FriendPresenceState::away;
        if (id == u"c") return FriendPresenceState::online;
        return FriendPresenceState::offline;  // "b" offline, "d" unknown to the store
    };
    struct Case {
        bool onlineOnly;
        QStringList ids;
    };
    const Case cases[] = {
        {false, {"a", "b", "c", "d"}},
        {true, {"a", "c"}},
    };
    for (const Case& c : cases) {
        QStringList ids;
        for (const FriendLine& line : friendLinesOf(friends, c.onlineOnly, stateOf)) ids << line.userId;
        EXPECT_EQ(ids, c.ids) << c.onlineOnly;
    }
}

TEST(FriendsTextsTest, UnfriendQuestionInBothLanguages) {
    EXPECT_EQ(unfriendQuestion(u"en", QStringLiteral("Ana")), QStringLiteral("Remove Ana from your friends?"));
    EXPECT_EQ(unfriendQuestion(u"tr", QStringLiteral("Ana")), QString::fromUtf8("Ana arkadaşlarından çıkarılsın mı?"));
}

class FriendsPageFacadeTest : public kavru::test::LoopTest {
protected:
    ThemeController theme{clock};
    social::FriendPresenceStore presence;
    test::FakeFriendTables tables;
    test::FakeFriendActions actions;
    test::FakeFriendsSync sync;
    test::FakeFriendCalls calls;
    // Members are built in the order they are declared, so the cubit must stay below the fakes it
    // takes, and the facade below the cubit, presence, calls and theme.
    FriendsCubit cubit{tables, actions, sync};
    FriendsPageFacade facade{cubit, presence, calls, theme, nullptr};

    // Gives -1 when the property holds no item model, so a wrong property name can't pass for an
    // empty list.
    int rowsOf(const char* model) {
        auto* m = qobject_cast<QAbstractItemModel*>(facade.property(model).value<QObject*>());
        return m ? m->rowCount() : -1;
    }
};

TEST_F(FriendsPageFacadeTest, ARefusalIsShownOnceInTheLanguageOnScreenAndCleared) {
    theme.setLanguage(QStringLiteral("tr"));
    QSignalSpy refusals(&facade, &FriendsPageFacade::refusal);
    facade.decline(QStringLiteral("u1"));
    drain();
    actions.answer(0, test::refusalOf(403, "PEER_BLOCKED"));
    drain();
    ASSERT_EQ(refusals.count(), 1);
    EXPECT_EQ(refusals.at(0).at(0).toString(), QString::fromUtf8("Bu kişiyi engelledin."));
    // The facade clears the error once it has signalled it, so the line does not stay in the
    // state.
    EXPECT_FALSE(cubit.state().actionError.has_value());
    // The same refusal again is a new line: shown again.
    facade.decline(QStringLiteral("u1"));
    drain();
    actions.answer(1, test::refusalOf(403, "PEER_BLOCKED"));
    drain();
    EXPECT_EQ(refusals.count(), 2);
}

TEST_F(FriendsPageFacadeTest, OnlineChoiceFollowsPresenceAndStartsAnewWithTheSection) {
    tables.friends.add({test::friendRow("a", "ana"), test::friendRow("b", "bora")});
    tables.requests.add({});
    drain();
    facade.setOnlineOnly(true);
    // Neither friend has a reported presence yet, so both count as offline and no row is left.
    EXPECT_EQ(rowsOf("friends"), 0);
    test::reportFriendPresence(presence, QStringLiteral("b"), QStringLiteral("away"));
    drain();
    EXPECT_EQ(rowsOf("friends"), 1);
    // The friends section goes away with its last friend, and the online choice must fall back to
    // false with it.
    tables.friends.add({});
    drain();
    EXPECT_FALSE(facade.onlineOnly());
}

TEST_F(FriendsPageFacadeTest, AddSheetSendsOnceAndKeepsARefusal) {
    auto* form = qobject_cast<AddFriendForm*>(facade.addFriendForm());
    ASSERT_NE(form, nullptr);
    QSignalSpy sent(form, &AddFriendForm::sent);
    // A name of spaces only is empty after trimming and never reaches the service.
    form->submit(QStringLiteral("   "));
    EXPECT_TRUE(actions.calls.isEmpty());
    form->submit(QStringLiteral(" alice "));
    // The first submit is still unanswered, so this one is dropped; otherwise calls would hold two
    // entries.
    form->submit(QStringLiteral("alice"));
    drain();
    EXPECT_EQ(actions.calls, QStringList{QStringLiteral("send alice")});
    EXPECT_TRUE(form->busy());
    actions.answer(0, test::refusalOf(400, "SELF_FRIEND"));
    drain();
    EXPECT_FALSE(form->busy());
    EXPECT_EQ(form->error(), QStringLiteral("That's you."));
    EXPECT_EQ(sent.count(), 0);
    // A refusal does not lock the form: the next submit goes out as call 1, and its success gives
    // the only sent signal.
    form->submit(QStringLiteral("bob"));
    drain();
    actions.answer(1);
    drain();
    EXPECT_EQ(sent.count(), 1);
}

// The facade stays refreshing for as long as the sync's refresh is open, not just for the length
// of the call.
TEST_F(FriendsPageFacadeTest, RefreshingLastsUntilTheRefreshEnds) {
    facade.refresh();
    drain();
    EXPECT_TRUE(facade.refreshing());
    sync.refreshing.complete();
    drain();
    EXPECT_FALSE(facade.refreshing());
}

}  // namespace
}  // namespace kavru::friends
