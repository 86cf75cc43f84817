/*
 * Drives ServerMembersBloc through fake ports that log the calls made to them, and checks which
 * reads and actions are asked, in what order, and what state results. Events, nudges and the two
 * change streams go in, drain() runs the loop, and the log and the bloc's state are then compared.
 * Gates in the ports can stop member reads and actions halfway, which makes overlapping work
 * repeatable. The last tests cover the helpers that turn a typed confirmation or a chosen verb
 * into events on the same bloc.
 */
#include "core/community/server_members.h"

#include "core/community/member_moderation.h"

#include "core/network/api_exception.h"
#include "core/social/presence_stores.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace kavru::community {
namespace {

// A way through that a test may close: calls wait at it until let through.
struct MembersGate {
    // Checked only on arrival. Clearing it does not free the calls already waiting; each of those
    // needs its own letOne().
    bool hold = false;
    std::deque<Completer<void>> waiting;
    void letOne() {
        // With nobody waiting, the test fails here and returns before front() is used on an empty
        // deque.
        ASSERT_FALSE(waiting.empty());
        Completer<void> first = waiting.front();
        waiting.pop_front();
        first.complete();
    }
};

// Keeps a reference to the gate while suspended, so the gate must outlive the waiting call.
QCoro::Task<> passMembersGate(MembersGate& gate) {
    if (!gate.hold) co_return;
    Completer<void> turn;
    // The queued copy and the local one share one outcome: letOne() completes the copy, and that
    // resumes the wait below.
    gate.waiting.push_back(turn);
    co_await turn.future();
}

ServerMember membersFixtureMember(const char* id, ServerRole role = ServerRole::member, bool bot = false) {
    ServerMember m;
    m.userId = QString::fromUtf8(id);
    m.role = role;
    m.isBot = bot;
    return m;
}

// The name repeats the id. Position is the role's place on the ladder, where a higher number ranks
// higher.
Role membersFixtureRole(const char* id, int64_t position) {
    Role r;
    r.id = QString::fromUtf8(id);
    r.name = r.id;
    r.position = position;
    return r;
}

QStringList membersIdsOf(const std::vector<ServerMember>& members) {
    QStringList ids;
    for (const auto& m : members) ids.push_back(m.userId);
    return ids;
}

// The text is the verb, then the member id, then any role id, divided by spaces; act() relies on
// that order to find the member. Actions without a branch here, such as a transfer, come out as
// "other", and a batch number is not shown.
QString describeMemberAction(const ServerMemberAction& action) {
    return std::visit(
        [](const auto& a) -> QString {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, ServerMemberKickRequested>) return "kick " + a.userId;
            if constexpr (std::is_same_v<A, ServerMemberBanRequested>) return "ban " + a.userId;
            if constexpr (std::is_same_v<A, ServerLeaveRequested>) return "leave";
            if constexpr (std::is_same_v<A, ServerMemberRoleAssigned>) return "assign " + a.userId + " " + a.roleId;
            return "other";
        },
        action);
}

class FakeMembersPorts final : public ServerMembersPorts {
public:
    // Holds reads of members, bans and roles, actions and bot questions, in call order. Asking for
    // the own id and using the role cache leave no entry.
    QStringList log;
    std::optional<QString> self = QString("me");
    std::vector<ServerMember> members;
    std::exception_ptr membersFailure;
    MembersGate membersGate;
    std::vector<ServerBan> bans;
    std::exception_ptr bansFailure;
    std::vector<Role> roles;
    std::exception_ptr rolesFailure;
    std::vector<Role> cache;
    // Keyed by member id, or by the action's whole text when it has no second word, as with
    // "leave".
    std::map<QString, std::exception_ptr> actionFailures;
    MembersGate actGate;
    int actsRunning = 0;
    // The highest value actsRunning has reached; it is not reset between actions.
    int mostActsRunning = 0;

    QCoro::Task<std::optional<QString>> ownUserId() override {
        const auto answer = self;
        co_return answer;
    }
    QCoro::Task<std::vector<ServerMember>> listMembers(QString) override {
        log.push_back("members");
        // Answer and failure are both fixed before the gate, so a waiting read gives what was true
        // when it was asked. Changes made while it waits reach later reads only.
        const auto answer = members;
        const auto failure = membersFailure;
        co_await passMembersGate(membersGate);
        if (failure) std::rethrow_exception(failure);
        co_return answer;
    }
    QCoro::Task<std::vector<ServerBan>> listBans(QString) override {
        // Logged before the failure, so a refused read still counts as asked. The roles read does
        // the same.
        log.push_back("bans");
        if (bansFailure) std::rethrow_exception(bansFailure);
        const auto answer = bans;
        co_return answer;
    }
    QCoro::Task<std::vector<Role>> listRoles(QString) override {
        log.push_back("roles");
        if (rolesFailure) std::rethrow_exception(rolesFailure);
        const auto answer = roles;
        co_return answer;
    }
    QCoro::Task<std::vector<Role>> cachedRoles(QString) override {
        const auto answer = cache;
        co_return answer;
    }
    QCoro::Task<void> cacheRoles(QString, std::vector<Role> written) override {
        // Replaces what was there, so a load that reads roles also fills the cache; a test that
        // wants other cached roles must set them after loading.
        cache = std::move(written);
        co_return;
    }
    QCoro::Task<void> act(QString, ServerMemberAction action) override {
        const QString what = describeMemberAction(action);
        log.push_back(what);
        // Counted before the gate, so actions waiting there are running ones.
        ++actsRunning;
        mostActsRunning = std::max(mostActsRunning, actsRunning);
        co_await passMembersGate(actGate);
        // Lowered before a failure can be thrown, or a refused action would stay counted.
        --actsRunning;
        // Takes the second word: "kick u1" gives "u1" and "assign u1 mods" gives "u1", while
        // "leave" stands for itself.
        const QString who = what.contains(' ') ? what.section(' ', 1, 1) : what;
        // Looked up after the gate, unlike the member read's failure, so it can still be changed
        // while the action waits.
        if (auto it = actionFailures.find(who); it != actionFailures.end()) std::rethrow_exception(it->second);
    }
    QCoro::Task<BotAsk> botAsk(QString name) override {
        log.push_back("ask " + name);
        co_return BotAsk{Permissions{Permission::kickMembers}, true, QString("why")};
    }
};

class FakeMemberFaces final : public MemberFaces {
public:
    QCoro::Task<void> storeMembers(std::vector<ServerMember> stored) override {
        last = membersIdsOf(stored);
        co_return;
    }
    QStringList last;
};

class FakeLivePermissions final : public LiveServerPermissions {
public:
    // An empty outer optional means that there is no live row; a filled one with nothing inside
    // means a row without permissions. The server id asked for is ignored.
    std::optional<std::optional<Permissions>> row;
    std::optional<std::optional<Permissions>> permissionsOf(const QString&) const override { return row; }
};

// The code is optional because the bloc treats a 403 with a code differently from one without.
std::exception_ptr membersRefusal(int status, std::optional<QString> code) {
    return std::make_exception_ptr(ApiException("refused", status, std::move(code)));
}

class ServerMembersTest : public test::LoopTest {
protected:
    void SetUp() override {
        // "me" matches the ports' own user id, so the caller is a plain member here and the owner
        // is someone else.
        ports.members = {membersFixtureMember("me"), membersFixtureMember("owner", ServerRole::owner),
                         membersFixtureMember("u1"), membersFixtureMember("u2")};
        ports.roles = {membersFixtureRole("mods", 3)};
    }

    // Builds a bloc that has read nothing yet. States and subscription start afresh, so only what
    // the newest bloc publishes is recorded.
    std::unique_ptr<ServerMembersBloc> make(std::optional<Permissions> route = std::nullopt,
                                            const QString& serverId = "s1") {
        auto bloc = std::make_unique<ServerMembersBloc>(
            ServerMembersDeps{ports, faces, live, nudge, botCommandsChanged, membersChanged}, route, serverId);
        states.clear();
        subscription = bloc->stream().listen([this](const ServerMembersState& s) { states.push_back(s); });
        return bloc;
    }

    // Returns a bloc that is ready, with log and states emptied, so a test sees only what it
    // causes itself. The ports must be able to answer when this is called; failures for the test
    // are set afterwards.
    std::unique_ptr<ServerMembersBloc> loaded(std::optional<Permissions> route = std::nullopt) {
        auto bloc = make(std::move(route));
        bloc->add(ServerMembersLoadRequested{});
        drain();
        EXPECT_EQ(bloc->state().status, ServerMembersStatus::ready);
        ports.log.clear();
        states.clear();
        return bloc;
    }

    // Gives "-" when there is no error; otherwise the stored function is called with the English
    // texts.
    QString actionErrorOf(const ServerMembersState& s) {
        return s.actionError ? (*s.actionError)(lookupAppLocalizations(u"en")) : QString("-");
    }

    FakeMembersPorts ports;
    FakeMemberFaces faces;
    FakeLivePermissions live;
    social::ServerPermissionsNudge nudge;
    Stream<QString> botCommandsChanged;
    Stream<QString> membersChanged;
    std::vector<ServerMembersState> states;
    Subscription subscription;
};

TEST_F(ServerMembersTest, LoadReadsRolesThenMembersAndStoresFaces) {
    auto bloc = make();
    bloc->add(ServerMembersLoadRequested{});
    drain();
    const auto& s = bloc->state();
    EXPECT_EQ(s.status, ServerMembersStatus::ready);
    EXPECT_EQ(s.selfUserId, "me");
    EXPECT_EQ(membersIdsOf(s.members), (QStringList{"me", "owner", "u1", "u2"}));
    ASSERT_EQ(s.roles.size(), 1u);
    // Roles come before members, and no bans are read because the caller has no permission for it.
    EXPECT_EQ(ports.log, (QStringList{"roles", "members"}));
    EXPECT_EQ(faces.last, (QStringList{"me", "owner", "u1", "u2"}));
    // The roles read from the service were also written to the cache.
    EXPECT_EQ(ports.cache.size(), 1u);
    EXPECT_EQ(s.callerRole(), ServerRole::member);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front().status, ServerMembersStatus::loading);
}

TEST_F(ServerMembersTest, RolesComeFromTheServiceElseTheCacheElseStay) {
    struct Case {
        const char* name;
        bool serviceFails;
        std::vector<Role> cache;
        QString expected;
    };
    const Case cases[] = {
        {"service", false, {membersFixtureRole("cached", 1)}, "fresh"},
        {"cache", true, {membersFixtureRole("cached", 1)}, "cached"},
        {"current", true, {}, "mods"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a failure behind, and loaded() needs a good read.
        ports.rolesFailure = nullptr;
        ports.roles = {membersFixtureRole("mods", 3)};
        auto bloc = loaded();
        ports.roles = {membersFixtureRole("fresh", 2)};
        // Set after loaded(), which has just written "mods" to the cache. In the third case this
        // empties it, so with the service failing too, only the roles already in the state are
        // left.
        ports.cache = c.cache;
        if (c.serviceFails) ports.rolesFailure = membersRefusal(503, std::nullopt);
        nudge.reconnected();
        drain();
        ASSERT_EQ(bloc->state().roles.size(), 1u);
        EXPECT_EQ(bloc->state().roles[0].id, c.expected);
        EXPECT_EQ(bloc->state().status, ServerMembersStatus::ready);
        // A failed role read does not stop the members from being read.
        EXPECT_EQ(ports.log, (QStringList{"roles", "members"}));
    }
}

TEST_F(ServerMembersTest, BanListOnlyWithBanMembers) {
    const Permissions ban{Permission::banMembers};
    const Permissions kick{Permission::kickMembers};
    struct Case {
        const char* name;
        std::optional<Permissions> route;
        std::optional<std::optional<Permissions>> liveRow;
        std::exception_ptr failure;
        bool asked;
        ServerMembersStatus status;
        size_t bans;
    };
    // The route's permissions count only while there is no live row. With one, it decides alone:
    // it can take the ban right away, grant it, or, if it has no permissions, deny it. A 403 with
    // a code is taken as a refusal and leaves an empty ban list in a ready state; a 403 without a
    // code, or a 500 even with one, is an error.
    const Case cases[] = {
        {"no permissions", std::nullopt, std::nullopt, nullptr, false, ServerMembersStatus::ready, 0},
        {"without ban", kick, std::nullopt, nullptr, false, ServerMembersStatus::ready, 0},
        {"with ban", ban, std::nullopt, nullptr, true, ServerMembersStatus::ready, 1},
        {"coded 403", ban, std::nullopt, membersRefusal(403, QString("forbidden")), true, ServerMembersStatus::ready,
         0},
        {"uncoded 403", ban, std::nullopt, membersRefusal(403, std::nullopt), true, ServerMembersStatus::error, 0},
        {"coded 500", ban, std::nullopt, membersRefusal(500, QString("boom")), true, ServerMembersStatus::error, 0},
        {"live row lost ban", ban, std::optional<Permissions>(kick), nullptr, false, ServerMembersStatus::ready, 0},
        {"live row gained ban", kick, std::optional<Permissions>(ban), nullptr, true, ServerMembersStatus::ready, 1},
        {"live row without permissions", ban, std::optional<Permissions>(), nullptr, false, ServerMembersStatus::ready,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied by hand, since make() leaves the log alone and "bans" from the case before would
        // still be found.
        ports.log.clear();
        ports.bans = {ServerBan{"b1"}};
        ports.bansFailure = c.failure;
        live.row = c.liveRow;
        auto bloc = make(c.route);
        bloc->add(ServerMembersLoadRequested{});
        drain();
        EXPECT_EQ(ports.log.contains("bans"), c.asked);
        EXPECT_EQ(bloc->state().status, c.status);
        EXPECT_EQ(bloc->state().bans.size(), c.bans);
    }
}

TEST_F(ServerMembersTest, ActionsThenReload) {
    struct Case {
        const char* name;
        std::exception_ptr actionFailure;
        std::exception_ptr reloadFailure;
        ServerMembersStatus status;
        QStringList log;
        QString actionError;
    };
    // An accepted kick is followed by a member read, a refused one is not. If that read then
    // fails, the status becomes error but no action error is set, because the kick itself went
    // through. The "?" stands for any error text.
    const Case cases[] = {
        {"kick accepted", nullptr, nullptr, ServerMembersStatus::ready, {"kick u1", "members"}, "-"},
        {"kick refused",
         membersRefusal(403, QString("missing_permission")),
         nullptr,
         ServerMembersStatus::ready,
         {"kick u1"},
         "?"},
        {"kick accepted, reload fails",
         nullptr,
         membersRefusal(503, std::nullopt),
         ServerMembersStatus::error,
         {"kick u1", "members"},
         "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Failures of the previous case must go before loaded(), which expects to end up ready.
        ports.membersFailure = nullptr;
        ports.actionFailures.clear();
        auto bloc = loaded();
        if (c.actionFailure) ports.actionFailures["u1"] = c.actionFailure;
        // Set after loading, so it strikes the read that follows the kick and not the first one.
        ports.membersFailure = c.reloadFailure;
        bloc->add(ServerMemberKickRequested{"u1"});
        drain();
        EXPECT_EQ(ports.log, c.log);
        EXPECT_EQ(bloc->state().status, c.status);
        // All four rows stay in every case, even when the reload fails.
        EXPECT_EQ(bloc->state().members.size(), 4u);
        if (c.actionError == "?")
            EXPECT_NE(actionErrorOf(bloc->state()), "-");
        else
            EXPECT_EQ(actionErrorOf(bloc->state()), c.actionError);
    }
    // The next load clears the action's failure.
    ports.membersFailure = nullptr;
    ports.actionFailures["u1"] = membersRefusal(403, QString("missing_permission"));
    auto bloc = loaded();
    bloc->add(ServerMemberKickRequested{"u1"});
    drain();
    ASSERT_TRUE(bloc->state().actionError);
    bloc->add(ServerMembersLoadRequested{});
    drain();
    EXPECT_FALSE(bloc->state().actionError);
}

TEST_F(ServerMembersTest, LeaveSetsLeftWithoutReading) {
    auto bloc = loaded();
    // The refused leave comes first: left must stay false, or the user would be treated as gone
    // while still a member.
    ports.actionFailures["leave"] = membersRefusal(500, std::nullopt);
    bloc->add(ServerLeaveRequested{});
    drain();
    EXPECT_FALSE(bloc->state().left);
    EXPECT_TRUE(bloc->state().actionError);
    ports.actionFailures.clear();
    ports.log.clear();
    bloc->add(ServerLeaveRequested{});
    drain();
    EXPECT_TRUE(bloc->state().left);
    // After an accepted leave no member read follows, unlike after a kick.
    EXPECT_EQ(ports.log, QStringList{"leave"});
}

TEST_F(ServerMembersTest, DoorbellRingsOnlyForThisServerWhileReady) {
    auto bloc = make();
    // Before the first load: nothing.
    membersChanged.add("s1");
    drain();
    EXPECT_TRUE(ports.log.isEmpty());
    // The unloaded bloc is destroyed by this assignment, so only the loaded one hears the rings
    // that follow.
    bloc = loaded();
    membersChanged.add("s2");
    drain();
    EXPECT_TRUE(ports.log.isEmpty());
    // A change of bot commands leads to the same member read as a change of members.
    botCommandsChanged.add("s1");
    drain();
    EXPECT_EQ(ports.log, QStringList{"members"});
    // In error: nothing.
    ports.membersFailure = membersRefusal(503, std::nullopt);
    // The bloc is still ready here, so this ring does start a read; its failure brings about the
    // error state needed next.
    membersChanged.add("s1");
    drain();
    ASSERT_EQ(bloc->state().status, ServerMembersStatus::error);
    // Forgets the failed read, so the log shows only what the ring in the error state causes.
    ports.log.clear();
    membersChanged.add("s1");
    drain();
    EXPECT_TRUE(ports.log.isEmpty());
}

TEST_F(ServerMembersTest, AnOlderReadNeverPublishes) {
    auto bloc = make();
    ports.membersGate.hold = true;
    ports.members = {membersFixtureMember("old")};
    bloc->add(ServerMembersLoadRequested{});
    drain();
    ASSERT_EQ(ports.membersGate.waiting.size(), 1u);
    // The user retries: the running read is now stale.
    ports.members = {membersFixtureMember("new")};
    bloc->add(ServerMembersLoadRequested{});
    drain();
    // Lets the oldest read go first. It still carries "old", as its answer was copied before the
    // gate.
    ports.membersGate.letOne();
    drain();
    // Looks through every published state, because a stale list shown for a moment would not be
    // seen in the final one.
    for (const auto& s : states) EXPECT_FALSE(membersIdsOf(s.members).contains("old"));
    ASSERT_EQ(ports.membersGate.waiting.size(), 1u);
    ports.membersGate.letOne();
    drain();
    EXPECT_EQ(membersIdsOf(bloc->state().members), QStringList{"new"});
    EXPECT_EQ(bloc->state().status, ServerMembersStatus::ready);
}

TEST_F(ServerMembersTest, ReloadsRunOneAtATimeWithOneRerun) {
    auto bloc = loaded();
    ports.membersGate.hold = true;
    membersChanged.add("s1");
    drain();
    // Three rings and a refresh arrive while a read is held. The log must go from one read to two,
    // not to five, and nothing may be left waiting after the second.
    for (int i = 0; i < 3; ++i) membersChanged.add("s1");
    bloc->add(ServerMembersRefreshRequested{});
    drain();
    EXPECT_EQ(ports.log, QStringList{"members"});
    ports.membersGate.letOne();
    drain();
    EXPECT_EQ(ports.log, (QStringList{"members", "members"}));
    ports.membersGate.letOne();
    drain();
    EXPECT_EQ(ports.log, (QStringList{"members", "members"}));
    EXPECT_TRUE(ports.membersGate.waiting.empty());
}

TEST_F(ServerMembersTest, RefreshCompletesWhenItsOwnReadSettles) {
    auto bloc = loaded();
    ports.membersGate.hold = true;
    membersChanged.add("s1");
    drain();
    ASSERT_EQ(ports.membersGate.waiting.size(), 1u);
    std::optional<ServerMembersState> refreshed;
    // The closure has a name because the coroutine uses its captures after suspending; a temporary
    // lambda would be gone by then.
    auto refreshing = [&]() -> QCoro::Task<> { refreshed = co_await bloc->refresh(); };
    spawn(refreshing(), "refresh");
    drain();
    // Changed while the earlier read waits with the four old members, so "later" can only come
    // from the read made for the refresh.
    ports.members = {membersFixtureMember("later")};
    // The read that was running when the refresh came does not answer it.
    ports.membersGate.letOne();
    drain();
    EXPECT_FALSE(refreshed);
    ports.membersGate.letOne();
    drain();
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(membersIdsOf(refreshed->members), QStringList{"later"});
}

TEST_F(ServerMembersTest, RefreshFailureKeepsRows) {
    auto bloc = loaded();
    ports.membersFailure = membersRefusal(503, std::nullopt);
    const auto settled = runTask(bloc->refresh());
    // A refresh that fails stays ready and reports through actionError, whereas a failed reload
    // after a ring or a kick sets the status to error.
    EXPECT_EQ(settled.status, ServerMembersStatus::ready);
    EXPECT_EQ(settled.members.size(), 4u);
    EXPECT_TRUE(settled.actionError);
}

TEST_F(ServerMembersTest, BulkVerbKeepsOneEventPerMemberFourAtATimeAndReadsOnce) {
    auto bloc = loaded();
    ports.actGate.hold = true;
    // One refusal in the middle must neither stop the other kicks nor prevent the closing read.
    ports.actionFailures["u3"] = membersRefusal(403, QString("missing_permission"));
    const QStringList targets{"u1", "u2", "u3", "u4", "u5", "u6"};
    // The batch is told how many events to expect, and each event below carries its number. That
    // lets the bloc read once after the last one instead of after every kick.
    const int64_t batch = bloc->openBatch(int(targets.size()));
    for (const QString& id : targets) bloc->add(ServerMemberKickRequested{id, batch});
    drain();
    // Of six kicks, four wait at the gate and two have not been started.
    EXPECT_EQ(ports.actsRunning, 4);
    // Each release makes room for another kick, so the loop goes on until all six have passed.
    while (!ports.actGate.waiting.empty()) {
        ports.actGate.letOne();
        drain();
    }
    EXPECT_EQ(ports.mostActsRunning, 4);
    EXPECT_EQ(ports.log, (QStringList{"kick u1", "kick u2", "kick u3", "kick u4", "kick u5", "kick u6", "members"}));
    EXPECT_TRUE(bloc->state().actionError);
}

TEST_F(ServerMembersTest, BulkVerbWhollyRefusedReadsNothing) {
    auto bloc = loaded();
    ports.actionFailures["u1"] = membersRefusal(403, QString("missing_permission"));
    ports.actionFailures["u2"] = membersRefusal(403, QString("missing_permission"));
    // When no action of a batch is accepted, nothing has changed on the service, so the read at
    // the end is left out.
    const int64_t batch = bloc->openBatch(2);
    bloc->add(ServerMemberBanRequested{"u1", batch});
    bloc->add(ServerMemberBanRequested{"u2", batch});
    drain();
    EXPECT_EQ(ports.log, (QStringList{"ban u1", "ban u2"}));
    EXPECT_EQ(bloc->state().status, ServerMembersStatus::ready);
}

TEST_F(ServerMembersTest, ReadsWhatABotAsks) {
    auto bloc = make();
    // Works on a bloc that was never loaded and asks for no other read.
    const BotAsk ask = runTask(bloc->readBotAsk("helper"));
    EXPECT_TRUE(ask.readAll);
    EXPECT_EQ(ports.log, QStringList{"ask helper"});
}

TEST_F(ServerMembersTest, DerivedValuesFollowTheLadder) {
    ServerMember me = membersFixtureMember("me");
    // Links the caller to "mods" by id; the position comes from the role list.
    me.roleIds = QStringList{"mods"};
    ports.members = {me, membersFixtureMember("owner", ServerRole::owner)};
    ports.roles = {membersFixtureRole("mods", 3), membersFixtureRole("low", 1), membersFixtureRole("top", 5)};
    auto bloc = loaded();
    const auto& s = bloc->state();
    EXPECT_EQ(s.callerRank(), (Rank{3, false}));
    ASSERT_EQ(s.assignable().size(), 1u);
    // Only roles strictly below the caller can be given out. With rank 3 that leaves "low" at 1;
    // "mods" at 3 is level with the caller and "top" at 5 is above.
    EXPECT_EQ(s.assignable()[0].id, "low");
    ASSERT_NE(s.self(), nullptr);
    EXPECT_EQ(s.rolesOf(*s.self()).size(), 1u);
}

TEST_F(ServerMembersTest, TransferNeedsTheServerNameTyped) {
    auto bloc = loaded();
    struct Case {
        const char* typed;
        bool sent;
    };
    // Spaces around the typed name are ignored, but case and every letter count: "  Kavru Lab "
    // passes, "kavru lab" and "Kavru La" do not.
    const Case cases[] = {{"", false}, {"kavru lab", false}, {"Kavru La", false}, {"  Kavru Lab ", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ports.log.clear();
        EXPECT_EQ(confirmTransfer(*bloc, "u1", c.typed, "Kavru Lab"), c.sent);
        drain();
        // A transfer is logged as "other" and followed by a member read. A wrong name must add no
        // event at all.
        EXPECT_EQ(ports.log, c.sent ? (QStringList{"other", "members"}) : QStringList());
    }
}

TEST_F(ServerMembersTest, CardVerbsAddTheirEvents) {
    auto bloc = loaded();
    EXPECT_TRUE(runMemberVerb(*bloc, MemberVerbKind::kick, "u1"));
    EXPECT_TRUE(runMemberVerb(*bloc, MemberVerbKind::ban, "u2"));
    // False means that no event was added, and the log below accordingly has no entry for it.
    EXPECT_FALSE(runMemberVerb(*bloc, MemberVerbKind::roles, "u2"));
    drain();
    // Without a batch, each verb brings its own member read.
    EXPECT_EQ(ports.log, (QStringList{"kick u1", "members", "ban u2", "members"}));
    ports.log.clear();
    ServerMembersState state = bloc->state();
    // The kick permission alone yields one verb. The targets go in as u2, u1, yet the kicks are
    // expected as u1, u2, the order of the member list.
    const auto verbs = bulkMemberVerbs(lookupAppLocalizations(u"en"), Permissions{Permission::kickMembers},
                                       {"u2", "u1"}, state, "Lab");
    ASSERT_EQ(verbs.size(), 1u);
    runBulkVerb(*bloc, verbs[0]);
    drain();
    // The bulk verb runs as one batch, so a single read follows both kicks.
    EXPECT_EQ(ports.log, (QStringList{"kick u1", "kick u2", "members"}));
}

}  // namespace
}  // namespace kavru::community
