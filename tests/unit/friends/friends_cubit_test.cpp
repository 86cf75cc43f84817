/*
 * Drives the friends holder and the badge holder with fake tables, actions and sync, so that a
 * test decides when a snapshot arrives, an action is answered or the sync settles. Snapshots go in
 * through the fake table streams; actions run as spawned tasks that leave their answer in a shared
 * outcome. Effects appear only once the loop has run, so a test drains it after a step and before
 * it looks at the state.
 */
#include "features/friends/friends_cubit.h"
#include "tests/fakes/friends/friends_fakes.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavru::friends {
namespace {

using test::FakeFriendActions;
using test::FakeFriendsSync;
using test::FakeFriendTables;
using test::friendRow;
using test::refusalOf;
using test::requestRow;

// A task's answer, kept until the test reads it.
template <class T>
struct FriendsOutcome {
    // Kept apart from value because an empty optional is a real answer (the action succeeded), so
    // value alone can't tell a finished task from a waiting one.
    bool done = false;
    T value{};
};

template <class T>
QCoro::Task<> friendsKeepOutcome(QCoro::Task<T> task, std::shared_ptr<FriendsOutcome<T>> outcome) {
    // The value is stored before done is set, so a test that sees done can read the answer. Both
    // parameters are taken by value and live in the coroutine frame, which keeps the outcome alive
    // while the task runs.
    outcome->value = co_await std::move(task);
    outcome->done = true;
}

template <class T>
std::shared_ptr<FriendsOutcome<T>> friendsStart(QCoro::Task<T> task) {
    // The task is spawned rather than awaited, so the test goes on at once and can look at the
    // state between the call and its answer.
    auto outcome = std::make_shared<FriendsOutcome<T>>();
    spawn(friendsKeepOutcome(std::move(task), outcome), "test task");
    return outcome;
}

// The fakes belong to the fixture, so they outlive a cubit that a test body creates and that holds
// on to them.
class FriendsCubitFakesTest : public kavru::test::LoopTest {
protected:
    FakeFriendTables tables;
    FakeFriendActions actions;
    FakeFriendsSync sync;

    std::unique_ptr<FriendsCubit> make() {
        auto cubit = std::make_unique<FriendsCubit>(tables, actions, sync);
        // Work queued by the constructor is run here, so a test starts from a cubit at rest.
        drain();
        return cubit;
    }
    // Both snapshots are queued before the single drain; a test that needs to see the state
    // between them adds them by hand.
    void deliver(std::vector<storage::Friend> friends, std::vector<storage::FriendRequest> requests) {
        tables.friends.add(std::move(friends));
        tables.requests.add(std::move(requests));
        drain();
    }
};

// When the lists count as loaded, and whether the holder waited for the
// sync to settle.
TEST_F(FriendsCubitFakesTest, SettleDecidesWhenListsCountAsLoaded) {
    struct Case {
        const char* name;
        bool settledAtStart;
        std::vector<storage::Friend> friends;
        std::vector<storage::FriendRequest> requests;
        // Expected once both tables have delivered a snapshot but the sync has not yet ended.
        bool loadedBeforeSettle;
        // How often the cubit is expected to have waited for the sync: 1 when both lists are empty
        // and nothing has settled, otherwise 0.
        int settleWaits;
    };
    const Case cases[] = {
        {"empty before the first refresh", false, {}, {}, false, 1},
        {"empty after a refresh", true, {}, {}, true, 0},
        {"friends before the refresh", false, {friendRow("u1", "ana")}, {}, true, 0},
        {"an outgoing request before the refresh", false, {}, {requestRow("u2", "ali", "out")}, true, 0},
        // A row of no known direction is in neither list.
        {"only a sideways request", false, {}, {requestRow("u3", "zey", "sideways")}, false, 1},
    };
    for (const Case& c : cases) {
        FakeFriendTables caseTables;
        FakeFriendsSync caseSync;
        // Set before the cubit is built, so the cubit can't see the other value first.
        caseSync.settledNow = c.settledAtStart;
        FriendsCubit cubit(caseTables, actions, caseSync);
        EXPECT_FALSE(cubit.state().loaded()) << c.name;
        caseTables.friends.add(c.friends);
        drain();
        // This holds even in the case with friend u1: a visible friend does not make up for a
        // requests table that has not reported.
        EXPECT_FALSE(cubit.state().loaded()) << c.name << ": one table is not enough";
        caseTables.requests.add(c.requests);
        drain();
        EXPECT_EQ(cubit.state().loaded(), c.loadedBeforeSettle) << c.name;
        EXPECT_EQ(caseSync.settleWaits, c.settleWaits) << c.name;
        // The cases without a wait already count as loaded, so there is no settle to play through.
        if (c.settleWaits == 0) continue;
        // The refresh ends: both tables are read once, and the lists count.
        caseSync.settling.complete();
        drain();
        // The reads answer with empty lists on purpose: loaded() then turns true because of synced
        // and not because a row appeared.
        caseTables.friendsRead.complete({});
        drain();
        caseTables.requestsRead.complete({});
        drain();
        EXPECT_EQ(caseTables.friendReads, 1) << c.name;
        EXPECT_EQ(caseTables.requestReads, 1) << c.name;
        EXPECT_TRUE(cubit.state().synced) << c.name;
        EXPECT_TRUE(cubit.state().loaded()) << c.name;
        // Later empty snapshots start no second wait in the same generation.
        deliver({}, {});
        caseTables.friends.add({});
        drain();
        EXPECT_EQ(caseSync.settleWaits, 1) << c.name;
    }
}

// The rows are interleaved and out of id order: i2, o1, i1, x. Incoming must come out as i2, i1,
// which a sort by id would turn round, and x lands in neither list.
TEST_F(FriendsCubitFakesTest, SplitsRequestsByDirectionInSnapshotOrder) {
    auto cubit = make();
    deliver({friendRow("u1", "ana")}, {requestRow("i2", "b", "in"), requestRow("o1", "c", "out"),
                                       requestRow("i1", "d", "in"), requestRow("x", "e", "sideways")});
    const FriendsState& s = cubit->state();
    ASSERT_EQ(s.incoming.size(), 2u);
    EXPECT_EQ(s.incoming[0].userId, QStringLiteral("i2"));
    EXPECT_EQ(s.incoming[1].userId, QStringLiteral("i1"));
    ASSERT_EQ(s.outgoing.size(), 1u);
    EXPECT_EQ(s.outgoing[0].userId, QStringLiteral("o1"));
    EXPECT_TRUE(s.isFriend(QStringLiteral("u1")));
}

TEST_F(FriendsCubitFakesTest, AStopDuringTheWaitDropsItAndStartsAnother) {
    auto cubit = make();
    deliver({}, {});
    ASSERT_EQ(sync.settleWaits, 1);
    // This copy keeps hold of the first wait, because after the stop sync.settling stands for the
    // second one.
    Completer<void> first = sync.settling;
    sync.stop();
    drain();
    // The landing the stop caused starts the next wait at once.
    EXPECT_EQ(sync.settleWaits, 2);
    // The first wait ends late, after its generation is over. If the cubit still acted on it, it
    // would read the tables and mark the lists as loaded for a sync that has not settled.
    first.complete();
    drain();
    EXPECT_EQ(tables.friendReads, 0) << "the old generation's wait reads nothing";
    EXPECT_FALSE(cubit->state().loaded());
    // Only the second wait leads to the two reads, and the lists count once both have answered.
    sync.settling.complete();
    drain();
    tables.friendsRead.complete({});
    drain();
    tables.requestsRead.complete({});
    drain();
    EXPECT_TRUE(cubit->state().loaded());
}

TEST_F(FriendsCubitFakesTest, ANewerSnapshotWinsOverTheReadAndAFailedReadKeepsItsList) {
    auto cubit = make();
    deliver({}, {});
    sync.settling.complete();
    drain();
    // Makes sure the friends read is under way, since the snapshot added next has to overtake it.
    ASSERT_EQ(tables.friendReads, 1);
    // The friends table moves on while it is read.
    tables.friends.add({friendRow("new", "nev")});
    drain();
    // The read answers with the row it saw earlier. The snapshot with "new" arrived in the
    // meantime, so this older result must be dropped.
    tables.friendsRead.complete({friendRow("old", "eski")});
    drain();
    // A failed read must not hold the cubit back: it keeps the requests it had, here none, and
    // still becomes synced.
    tables.requestsRead.fail(std::make_exception_ptr(std::runtime_error("disk")));
    drain();
    const FriendsState& s = cubit->state();
    EXPECT_TRUE(s.synced);
    ASSERT_EQ(s.friends.size(), 1u);
    EXPECT_EQ(s.friends[0].userId, QStringLiteral("new"));
    EXPECT_TRUE(s.incoming.empty());
}

// Accept, decline, cancel and unfriend: what each outcome returns, sets and
// refreshes.
TEST_F(FriendsCubitFakesTest, ActionOutcomes) {
    enum class Verb { accept, decline, cancel, unfriend };
    struct Case {
        Verb verb;
        const char* call;
        // Builds the exception for the answer; a null pointer stands for success.
        std::function<std::exception_ptr()> failure;
        const char* line;  // nullptr: none
        // True only where the answer shows that the list was out of date: the action then ends
        // after the refresh, not before it.
        bool waitsForRefresh;
    };
    const auto none = [] { return std::exception_ptr(); };
    const Case cases[] = {
        {Verb::accept, "accept u1", none, nullptr, false},
        {Verb::decline, "decline u1", [] { return refusalOf(404, "NOT_FOUND"); }, nullptr, true},
        {Verb::cancel, "cancel u1", [] { return refusalOf(429, "FRIEND_RATE_LIMITED"); },
         "You've sent a lot of friend requests today — try again tomorrow.", false},
        {Verb::unfriend, "unfriend u1", [] { return refusalOf(409, "SOMETHING_NEW"); },
         "Something went wrong. Try again.", false},
        // A 404 of another code is a refusal like any other.
        {Verb::accept, "accept u1", [] { return refusalOf(404, "USER_NOT_FOUND"); }, "Something went wrong. Try again.",
         false},
        // No answer from the service at all.
        {Verb::accept, "accept u1", [] { return refusalOf(0, nullptr); }, "Something went wrong. Try again.", false},
        {Verb::accept, "accept u1", [] { return refusalOf(403, "PEER_BLOCKED"); }, "You blocked this person.", false},
    };
    // Each case gets its own actions and sync, so call indexes and refresh counts start from 0.
    for (const Case& c : cases) {
        FakeFriendActions caseActions;
        FakeFriendsSync caseSync;
        caseSync.settledNow = true;
        FriendsCubit cubit(tables, caseActions, caseSync);
        const QString id = QStringLiteral("u1");
        auto task = c.verb == Verb::accept    ? cubit.accept(id)
                    : c.verb == Verb::decline ? cubit.decline(id)
                    : c.verb == Verb::cancel  ? cubit.cancel(id)
                                              : cubit.unfriend(id);
        auto outcome = friendsStart(std::move(task));
        drain();
        ASSERT_EQ(caseActions.calls, QStringList{QString::fromLatin1(c.call)});
        // The user is pending as soon as the call is sent, before any answer.
        EXPECT_TRUE(cubit.state().pending.contains(id)) << c.call;
        // The index is the position in calls, and this cubit has made one call, so it is 0.
        caseActions.answer(0, c.failure());
        drain();
        // Success starts a refresh too but does not wait for it: for the first accept, done is
        // true while refreshing is still open. Only the decline answered with 404 NOT_FOUND stays
        // unfinished until refreshing completes.
        if (c.waitsForRefresh) {
            EXPECT_FALSE(outcome->done) << c.call << ": waits for the lists";
            caseSync.refreshing.complete();
            drain();
        }
        ASSERT_TRUE(outcome->done) << c.call;
        // Success and a stale list refresh; a refusal leaves the lists be.
        EXPECT_EQ(caseSync.refreshes, c.line ? 0 : 1) << c.call;
        EXPECT_FALSE(cubit.state().pending.contains(id)) << c.call;
        if (!c.line) {
            EXPECT_FALSE(outcome->value.has_value()) << c.call;
            EXPECT_FALSE(cubit.state().actionError.has_value()) << c.call;
        } else {
            ASSERT_TRUE(outcome->value.has_value()) << c.call;
            EXPECT_EQ(outcome->value->pick(u"en"), QString::fromUtf8(c.line)) << c.call;
            ASSERT_TRUE(cubit.state().actionError.has_value()) << c.call;
            // The returned line and the one in the state must be the same line and not just the
            // same text, since lines made separately compare as different.
            EXPECT_EQ(*cubit.state().actionError, *outcome->value) << c.call;
        }
    }
}

// A send reports through its return value alone and leaves the state as it was. NOT_FOUND also
// means something else here: for a decline it counts as done, while for a send it is a refusal
// with its own text.
TEST_F(FriendsCubitFakesTest, SendOutcomes) {
    struct Case {
        bool byId;
        const char* argument;
        // The call as the service gets it: "  bob " is sent as "bob", so the name is trimmed on
        // the way.
        const char* call;
        std::function<std::exception_ptr()> failure;
        const char* en;  // nullptr: none
        const char* tr;
    };
    const auto none = [] { return std::exception_ptr(); };
    const Case cases[] = {
        {false, "  bob ", "send bob", none, nullptr, nullptr},
        {false, "nobody", "send nobody", [] { return refusalOf(404, "NOT_FOUND"); }, "No one by that name.",
         "Bu adda biri yok."},
        {true, "u9", "send-id u9", [] { return refusalOf(404, "NOT_FOUND"); }, "No one by that name.",
         "Bu adda biri yok."},
        {false, "alice", "send alice", [] { return refusalOf(400, "SELF_FRIEND"); }, "That's you.", "Bu sensin."},
        {false, "bot", "send bot", [] { return refusalOf(400, "PERSON_ONLY"); }, "Bots can't be friends.",
         "Botlar arkadaş olamaz."},
        {false, "bob", "send bob", [] { return refusalOf(0, nullptr); }, "Something went wrong. Try again.",
         "Bir şeyler ters gitti. Tekrar dene."},
    };
    for (const Case& c : cases) {
        FakeFriendActions caseActions;
        FakeFriendsSync caseSync;
        FriendsCubit cubit(tables, caseActions, caseSync);
        drain();
        // A copy and not a reference, so that the two comparisons below set the later state
        // against the one before the send.
        const FriendsState before = cubit.state();
        auto outcome = friendsStart(c.byId ? cubit.sendRequestById(QString::fromLatin1(c.argument))
                                           : cubit.sendRequest(QString::fromLatin1(c.argument)));
        drain();
        ASSERT_EQ(caseActions.calls, QStringList{QString::fromLatin1(c.call)});
        EXPECT_EQ(cubit.state(), before) << c.call << ": sends are not pending";
        caseActions.answer(0, c.failure());
        drain();
        ASSERT_TRUE(outcome->done) << c.call;
        EXPECT_EQ(cubit.state(), before) << c.call << ": a send sets no error";
        if (!c.en) {
            EXPECT_FALSE(outcome->value.has_value()) << c.call;
            // The refresh was started but never completed in this test, and the send is done all
            // the same, so a send does not wait for it.
            EXPECT_EQ(caseSync.refreshes, 1) << c.call;
        } else {
            ASSERT_TRUE(outcome->value.has_value()) << c.call;
            EXPECT_EQ(outcome->value->pick(u"en"), QString::fromUtf8(c.en)) << c.call;
            EXPECT_EQ(outcome->value->pick(u"tr"), QString::fromUtf8(c.tr)) << c.call;
            EXPECT_EQ(caseSync.refreshes, 0) << c.call;
        }
    }
}

// While u1 is pending, a second action on u1 ends at once with no line and no call, even though it
// is a different verb. The action on u2 is not held up, so pending works per user.
TEST_F(FriendsCubitFakesTest, ASecondActionOnTheSameUserSendsNothing) {
    auto cubit = make();
    auto first = friendsStart(cubit->accept(QStringLiteral("u1")));
    drain();
    auto second = friendsStart(cubit->unfriend(QStringLiteral("u1")));
    auto other = friendsStart(cubit->decline(QStringLiteral("u2")));
    drain();
    EXPECT_TRUE(second->done);
    EXPECT_FALSE(second->value.has_value());
    EXPECT_EQ(actions.calls, (QStringList{QStringLiteral("accept u1"), QStringLiteral("decline u2")}));
    // The dropped unfriend took no place in calls, so 0 is the accept of u1 and 1 is the decline
    // of u2.
    actions.answer(0);
    actions.answer(1);
    drain();
    EXPECT_TRUE(first->done);
    EXPECT_TRUE(other->done);
    EXPECT_TRUE(cubit->state().pending.isEmpty());
}

TEST_F(FriendsCubitFakesTest, EqualRefusalsInARowAreDifferentLinesAndClearingEmitsOnlyWhenSet) {
    auto cubit = make();
    int emitted = 0;
    auto sub = cubit->stream().listen([&](const FriendsState&) { ++emitted; });
    // No error is set yet, so clearing has nothing to change and must stay silent.
    cubit->clearActionError();
    drain();
    EXPECT_EQ(emitted, 0);

    std::optional<LocalizedLine> lines[2];
    for (int i = 0; i < 2; ++i) {
        auto outcome = friendsStart(cubit->cancel(QStringLiteral("u1")));
        drain();
        // The call list grows by one each round, so round i answers call i.
        actions.answer(i, refusalOf(429, "FRIEND_OUTBOUND_FULL"));
        drain();
        lines[i] = outcome->value;
    }
    ASSERT_TRUE(lines[0] && lines[1]);
    EXPECT_EQ(lines[0]->en, lines[1]->en);
    // The text is equal but the lines are not. Without that difference a repeated refusal would
    // leave the state equal to the last one, and a listener could not tell that it happened again.
    EXPECT_NE(*lines[0], *lines[1]);
    // The two cancels emitted states of their own, so the count restarts before the clear is
    // measured.
    emitted = 0;
    cubit->clearActionError();
    drain();
    EXPECT_EQ(emitted, 1);
    EXPECT_FALSE(cubit->state().actionError.has_value());
}

TEST_F(FriendsCubitFakesTest, AfterCloseNothingIsEmittedButTheActionStillAnswers) {
    auto cubit = make();
    auto outcome = friendsStart(cubit->decline(QStringLiteral("u1")));
    drain();
    // Closed while the decline is still unanswered: the caller must get its line, but the closed
    // cubit may not write it to its state.
    cubit->close();
    actions.answer(0, refusalOf(403, "PEER_BLOCKED"));
    drain();
    ASSERT_TRUE(outcome->done);
    ASSERT_TRUE(outcome->value.has_value());
    EXPECT_FALSE(cubit->state().actionError.has_value());
    // Its watches are gone.
    tables.friends.add({friendRow("u1", "ana")});
    drain();
    EXPECT_TRUE(cubit->state().friends.empty());
}

TEST_F(FriendsCubitFakesTest, TheBadgeFollowsTheIncomingCount) {
    FriendBadgeCubit badge(tables);
    EXPECT_EQ(badge.state(), 0);
    tables.incomingCount.add(2);
    drain();
    EXPECT_EQ(badge.state(), 2);
    // After the close a new count of 5 must not get through, so the badge stays at 2.
    badge.close();
    tables.incomingCount.add(5);
    drain();
    EXPECT_EQ(badge.state(), 2);
}

}  // namespace
}  // namespace kavru::friends
