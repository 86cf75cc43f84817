#include "core/community/server_roles.h"

#include "core/network/api_exception.h"
#include "core/social/presence_stores.h"
#include "base/async/completer.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace kavru::community {
namespace {

Role rolesFixtureRole(const char* id, int64_t position) {
    Role r;
    r.id = QString::fromUtf8(id);
    r.name = r.id;
    r.position = position;
    return r;
}

Role rolesFixtureEveryone() {
    Role r = rolesFixtureRole("everyone", 0);
    r.isEveryone = true;
    return r;
}

ServerMember rolesFixtureMember(const char* id, QStringList roleIds, ServerRole role = ServerRole::member) {
    ServerMember m;
    m.userId = QString::fromUtf8(id);
    m.roleIds = std::move(roleIds);
    m.role = role;
    return m;
}

// The ordinary roles a..e at positions 5..1, and everyone.
std::vector<Role> rolesLadderFixture() {
    return {rolesFixtureRole("a", 5), rolesFixtureRole("b", 4), rolesFixtureRole("c", 3),
            rolesFixtureRole("d", 2), rolesFixtureRole("e", 1), rolesFixtureEveryone()};
}

class FakeRolesPorts final : public ServerRolesPorts {
public:
    QStringList log;
    std::vector<Role> roles = rolesLadderFixture();
    std::vector<ServerMember> members;
    std::vector<ServerSummary> servers;
    std::exception_ptr readFailure;
    std::exception_ptr serversFailure;
    std::exception_ptr changeFailure;
    bool holdRoles = false;
    std::deque<Completer<void>> heldRoles;
    std::vector<Json> edits;

    QCoro::Task<std::optional<QString>> ownUserId() override { co_return QString("me"); }
    QCoro::Task<std::vector<Role>> listRoles(QString) override {
        log.push_back("roles");
        const auto answer = roles;
        const auto failure = readFailure;
        if (holdRoles) {
            Completer<void> turn;
            heldRoles.push_back(turn);
            co_await turn.future();
        }
        if (failure) std::rethrow_exception(failure);
        co_return answer;
    }
    QCoro::Task<std::vector<ServerMember>> listMembers(QString) override {
        log.push_back("members");
        const auto answer = members;
        co_return answer;
    }
    QCoro::Task<std::vector<ServerSummary>> listServers() override {
        log.push_back("servers");
        if (serversFailure) std::rethrow_exception(serversFailure);
        const auto answer = servers;
        co_return answer;
    }
    QCoro::Task<void> createRole(QString, RoleDraft draft) override {
        log.push_back("create " + draft.name);
        if (changeFailure) std::rethrow_exception(changeFailure);
        co_return;
    }
    QCoro::Task<void> editRole(QString, QString roleId, RoleEdit edit) override {
        log.push_back("edit " + roleId);
        edits.push_back(roleEditBody(edit));
        if (changeFailure) std::rethrow_exception(changeFailure);
        co_return;
    }
    QCoro::Task<void> deleteRole(QString, QString roleId) override {
        log.push_back("delete " + roleId);
        co_return;
    }
    QCoro::Task<void> reorderRoles(QString, QStringList ids) override {
        log.push_back("reorder " + ids.join(","));
        co_return;
    }
};

ServerSummary rolesFixtureServer(const char* id, std::optional<Permissions> permissions) {
    ServerSummary s;
    s.id = QString::fromUtf8(id);
    s.permissions = std::move(permissions);
    return s;
}

class ServerRolesTest : public test::LoopTest {
protected:
    void SetUp() override {
        ports.members = {rolesFixtureMember("me", {"a"}), rolesFixtureMember("u1", {"a", "c"}),
                         rolesFixtureMember("o", {}, ServerRole::owner)};
    }

    std::unique_ptr<ServerRolesBloc> make(ServerRole routeRole = ServerRole::member,
                                          std::optional<Permissions> route = Permissions{Permission::manageRoles}) {
        auto bloc = std::make_unique<ServerRolesBloc>(ports, nudge, route, routeRole, "s1");
        states.clear();
        subscription = bloc->stream().listen([this](const ServerRolesState& s) { states.push_back(s); });
        return bloc;
    }

    std::unique_ptr<ServerRolesBloc> loaded(ServerRole routeRole = ServerRole::member) {
        auto bloc = make(routeRole);
        bloc->add(ServerRolesLoadRequested{});
        drain();
        EXPECT_EQ(bloc->state().status, ServerRolesStatus::ready);
        ports.log.clear();
        states.clear();
        return bloc;
    }

    static QString errorText(const std::optional<FailureText>& text) {
        return text ? (*text)(lookupAppLocalizations(u"en")) : QString("-");
    }

    FakeRolesPorts ports;
    social::ServerPermissionsNudge nudge;
    std::vector<ServerRolesState> states;
    Subscription subscription;
};

TEST_F(ServerRolesTest, ReadGivesRankHoldersAndOwnPermissions) {
    const Permissions live{Permission::manageRoles, Permission::kickMembers};
    struct Case {
        const char* name;
        std::vector<ServerSummary> servers;
        std::exception_ptr serversFailure;
        std::optional<Permissions> actor;
    };
    ServerSummary gone = rolesFixtureServer("s1", Permissions{Permission::administrator});
    gone.takenDown = TakenDown{};
    const Case cases[] = {
        {"listed", {rolesFixtureServer("s2", std::nullopt), rolesFixtureServer("s1", live)}, nullptr, live},
        {"not listed", {rolesFixtureServer("s2", live)}, nullptr, Permissions{Permission::manageRoles}},
        {"taken down", {gone}, nullptr, Permissions{Permission::manageRoles}},
        {"list fails", {}, std::make_exception_ptr(ApiException("down", 503)), Permissions{Permission::manageRoles}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ports.servers = c.servers;
        ports.serversFailure = c.serversFailure;
        auto bloc = make();
        bloc->add(ServerRolesLoadRequested{});
        drain();
        const auto& s = bloc->state();
        EXPECT_EQ(s.status, ServerRolesStatus::ready);
        EXPECT_EQ(s.rank, (Rank{5, false}));
        EXPECT_EQ(s.holders.at("a"), 2);
        EXPECT_EQ(s.holders.at("c"), 1);
        EXPECT_EQ(s.holders.at("everyone"), 3);
        EXPECT_EQ(s.actorPermissions, c.actor);
        EXPECT_EQ(ports.log, (QStringList{"roles", "members", "servers"}));
        ports.log.clear();
    }
}

TEST_F(ServerRolesTest, CallerMissingFromTheListTakesTheRoutesOwnerFlag) {
    ports.members = {};
    auto bloc = loaded(ServerRole::owner);
    EXPECT_EQ(bloc->state().rank, Rank::owner());
}

TEST_F(ServerRolesTest, ReorderRefusals) {
    struct Case {
        const char* name;
        Rank rank;
        QStringList order;
        bool allowed;
    };
    const Case cases[] = {
        {"unchanged", Rank{0, false}, {"a", "b", "c", "d", "e"}, true},
        {"3 up to 4 under rank 5", Rank{5, false}, {"a", "c", "b", "d", "e"}, true},
        {"3 up to 5 under rank 5", Rank{5, false}, {"c", "a", "b", "d", "e"}, false},
        {"a role at the rank moves", Rank{4, false}, {"a", "c", "b", "d", "e"}, false},
        {"a role above the rank moves", Rank{3, false}, {"b", "a", "c", "d", "e"}, false},
        {"lower roles only under rank 3", Rank{3, false}, {"a", "b", "c", "e", "d"}, true},
        {"owner moves anything", Rank::owner(), {"e", "d", "c", "b", "a"}, true},
        {"a role left out", Rank::owner(), {"a", "b", "c", "d"}, false},
        {"everyone named", Rank::owner(), {"a", "b", "c", "d", "everyone"}, false},
        {"unknown id", Rank::owner(), {"a", "b", "c", "d", "x"}, false},
        {"a role twice", Rank::owner(), {"a", "b", "c", "d", "d"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRolesState s;
        s.roles = rolesLadderFixture();
        s.rank = c.rank;
        EXPECT_EQ(s.mayReorder(c.order), c.allowed);
        EXPECT_EQ(s.reorderRefusal(lookupAppLocalizations(u"en"), c.order).has_value(), !c.allowed);
    }
    ServerRolesState s;
    s.roles = rolesLadderFixture();
    EXPECT_EQ(s.reorderRefusal(lookupAppLocalizations(u"tr"), {"a"}),
              QString::fromUtf8("Bir rolü kendi rolünün hizasına ya da üstüne taşıyamazsın."));
}

TEST_F(ServerRolesTest, RefusedReorderNeverReachesTheService) {
    auto bloc = loaded();
    bloc->add(ServerRolesReorderRequested{{"c", "a", "b", "d", "e"}});
    drain();
    EXPECT_TRUE(ports.log.isEmpty());
    EXPECT_EQ(errorText(bloc->state().actionError), "You can't move a role to or above your own.");
    for (const auto& s : states) EXPECT_FALSE(s.saving);
    bloc->add(ServerRolesReorderRequested{{"a", "c", "b", "d", "e"}});
    drain();
    EXPECT_EQ(ports.log, (QStringList{"reorder a,c,b,d,e", "roles", "members", "servers"}));
    EXPECT_FALSE(bloc->state().actionError);
    EXPECT_FALSE(bloc->state().saving);
}

TEST_F(ServerRolesTest, EditsSendWhatTheRoleAllows) {
    Role bot = rolesFixtureRole("bot", 1);
    bot.botId = QString("b1");
    ports.roles = rolesLadderFixture();
    ports.roles.push_back(bot);
    const Permissions permissions{Permission::sendMessages};
    struct Case {
        const char* name;
        QString roleId;
        std::optional<int64_t> color;
        const char* body;
    };
    const Case cases[] = {
        {"everyone", "everyone", 0x5865F2, R"({"permissions":["send_messages"]})"},
        {"bot role", "bot", 0x5865F2,
         R"({"color":5793266,"permissions":["send_messages"],"display_separately":true,"mentionable":false})"},
        {"plain role", "c", 0x5865F2,
         R"({"name":"Mods","color":5793266,"permissions":["send_messages"],"display_separately":true,"mentionable":false})"},
        {"colour cleared", "c", std::nullopt,
         R"({"name":"Mods","color":null,"permissions":["send_messages"],"display_separately":true,"mentionable":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bloc = loaded();
        ports.edits.clear();
        bloc->add(ServerRoleEditRequested{c.roleId, RoleDraft{"  Mods ", c.color, permissions, true, false}});
        drain();
        ASSERT_EQ(ports.edits.size(), 1u);
        EXPECT_EQ(ports.edits[0].dump(), c.body);
    }
}

TEST_F(ServerRolesTest, ChangesSaveThenReadAgain) {
    auto bloc = loaded();
    bloc->add(ServerRoleCreateRequested{RoleDraft{" New ", std::nullopt, {}, false, false}});
    drain();
    EXPECT_EQ(ports.log, (QStringList{"create New", "roles", "members", "servers"}));
    ASSERT_FALSE(states.empty());
    EXPECT_TRUE(states.front().saving);
    EXPECT_FALSE(bloc->state().saving);
    // A refused change keeps the roles and says why.
    ports.changeFailure = std::make_exception_ptr(ApiException("no", 403, QString("missing_permission")));
    bloc->add(ServerRoleEditRequested{"c", RoleDraft{"x", std::nullopt, {}, false, false}});
    drain();
    EXPECT_EQ(bloc->state().status, ServerRolesStatus::ready);
    EXPECT_EQ(bloc->state().roles.size(), 6u);
    EXPECT_FALSE(bloc->state().saving);
    EXPECT_TRUE(bloc->state().actionError);
}

TEST_F(ServerRolesTest, FirstReadFailureIsAnError) {
    ports.readFailure = std::make_exception_ptr(ApiException("down", 503));
    auto bloc = make();
    bloc->add(ServerRolesLoadRequested{});
    drain();
    EXPECT_EQ(bloc->state().status, ServerRolesStatus::error);
    ports.readFailure = nullptr;
    bloc->add(ServerRolesLoadRequested{});
    drain();
    EXPECT_EQ(bloc->state().status, ServerRolesStatus::ready);
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[states.size() - 2].status, ServerRolesStatus::loading);
}

TEST_F(ServerRolesTest, OnlyTheNewestReadPublishes) {
    auto bloc = loaded();
    ports.holdRoles = true;
    ports.roles = {rolesFixtureRole("old", 1)};
    nudge.reconnected();
    drain();
    ports.roles = {rolesFixtureRole("new", 1)};
    bloc->add(ServerRolesLoadRequested{});
    drain();
    ASSERT_EQ(ports.heldRoles.size(), 2u);
    // The newer read answers first, the older one after it.
    ports.heldRoles.back().complete();
    drain();
    ports.heldRoles.front().complete();
    drain();
    ASSERT_EQ(bloc->state().roles.size(), 1u);
    EXPECT_EQ(bloc->state().roles[0].id, "new");
    for (const auto& s : states) {
        for (const auto& r : s.roles) EXPECT_NE(r.id, "old");
    }
}

TEST_F(ServerRolesTest, NewRoleDraftTakesTheNextColour) {
    ServerRolesState s;
    Role blue = rolesFixtureRole("x", 1);
    blue.color = 0x5865F2;
    s.roles = {blue, rolesFixtureEveryone()};
    const RoleDraft draft = s.newRoleDraft();
    EXPECT_EQ(draft.color, 0x7B6CF6);
    EXPECT_TRUE(draft.name.isEmpty());
    EXPECT_TRUE(draft.permissions.isEmpty());
}

TEST_F(ServerRolesTest, NudgesForThisServerOrNoneReadAgain) {
    struct Case {
        const char* name;
        std::function<void(social::ServerPermissionsNudge&)> signal;
        bool reads;
    };
    const Case cases[] = {
        {"this server",
         [](auto& n) {
             n.apply(Json{{"server_id", "s1"}});
         },
         true},
        {"another server",
         [](auto& n) {
             n.apply(Json{{"server_id", "s2"}});
         },
         false},
        {"a reconnect", [](auto& n) { n.reconnected(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bloc = loaded();
        c.signal(nudge);
        drain();
        EXPECT_EQ(ports.log.contains("roles"), c.reads);
        EXPECT_EQ(bloc->state().status, ServerRolesStatus::ready);
    }
}

}  // namespace
}  // namespace kavru::community
