#include "core/community/server_badges.h"
#include "core/community/server_members.h"
#include "core/community/server_roles.h"

#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "tests/support/db_loop_test.h"
#include "../network/network_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavru::community {
namespace {

class ServerPortsTest : public sync::test::DatabaseLoopTest {
protected:
    ServerPortsTest()
        : scripted(test::answerAll(200, Json::object())),
          client(std::shared_ptr<ApiClient>(scripted.api.get(), [](ApiClient*) {})),
          api(client) {
        scripted.tokens->access = QStringLiteral("tok");
        scripted.tokens->userId = QStringLiteral("me");
    }

    QString lastRequest() const {
        const HttpRequest& r = scripted.sent->back();
        const QString url = QString::fromStdString(r.options["url"].get<std::string>()).mid(21);
        return QString::fromLatin1(r.method) + " " + url + (r.json ? " " + QString::fromStdString(r.json->dump()) : "");
    }

    test::ScriptedApi scripted;
    std::shared_ptr<ApiClient> client;
    ServerApi api;
};

TEST_F(ServerPortsTest, EveryMemberActionReachesItsRequest) {
    openDatabase();
    ApiServerMembersPorts ports(api, *scripted.tokens, *db);
    struct Case {
        ServerMemberAction action;
        const char* request;
    };
    const Case cases[] = {
        {ServerMemberKickRequested{"u1"}, "DELETE /v1/servers/s1/members/u1"},
        {ServerMemberBanRequested{"u1"}, "POST /v1/servers/s1/members/u1/ban"},
        {ServerMemberUnbanRequested{"u1"}, "DELETE /v1/servers/s1/bans/u1"},
        {ServerMemberVoiceMuteRequested{"u1", true}, "PUT /v1/servers/s1/members/u1/voice-mute"},
        {ServerMemberVoiceMuteRequested{"u1", false}, "DELETE /v1/servers/s1/members/u1/voice-mute"},
        {ServerMemberVoiceDisconnectRequested{"u1"}, "POST /v1/servers/s1/members/u1/voice-disconnect"},
        {ServerMemberVoiceMoveRequested{"u1", "c9"},
         R"(POST /v1/servers/s1/members/u1/voice-move {"channel_id":"c9"})"},
        {ServerMemberRoleAssigned{"u1", "r1"}, "PUT /v1/servers/s1/members/u1/roles/r1"},
        {ServerMemberRoleRemoved{"u1", "r1"}, "DELETE /v1/servers/s1/members/u1/roles/r1"},
        {ServerBotReadAllRequested{"b1", true}, R"(PUT /v1/servers/s1/bots/b1/read-all {"read_all":true})"},
        {ServerOwnershipTransferRequested{"u1"}, R"(POST /v1/servers/s1/transfer {"new_owner_id":"u1"})"},
        {ServerLeaveRequested{}, "DELETE /v1/servers/s1/members/me"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        runTask(ports.act("s1", c.action));
        EXPECT_EQ(lastRequest(), QString::fromUtf8(c.request));
    }
    EXPECT_EQ(runTask(ports.ownUserId()), QString("me"));
}

TEST_F(ServerPortsTest, RoleChangesReachTheirRequests) {
    ApiServerRolesPorts ports(api, *scripted.tokens);
    struct Case {
        std::function<QCoro::Task<void>()> call;
        const char* request;
    };
    const Case cases[] = {
        {[&] {
             return ports.createRole("s1", RoleDraft{"Mods", std::nullopt, {Permission::kickMembers}, true, false});
         },
         R"(POST /v1/servers/s1/roles {"name":"Mods","color":null,"permissions":["kick_members"],"display_separately":true,"mentionable":false})"},
        {[&] { return ports.deleteRole("s1", "r1"); }, "DELETE /v1/servers/s1/roles/r1"},
        {[&] {
             return ports.reorderRoles("s1", {"r2", "r1"});
         },
         R"(PATCH /v1/servers/s1/roles/order {"role_ids":["r2","r1"]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        try {
            runTask(c.call());
        } catch (const std::exception&) {
            // An empty answer may not read as a role; the request is what counts here.
        }
        EXPECT_EQ(lastRequest(), QString::fromUtf8(c.request));
    }
}

TEST_F(ServerPortsTest, BadgesFollowTheStoredSecretChannelCounts) {
    openDatabase();
    runTask(db->run(storage::q::replaceServers,
                    std::vector<storage::CachedServer>{{"s1", "member", storage::DateTime(), "One", {}}}));
    storage::CachedChannel secret;
    secret.id = "sc";
    secret.kind = "secret";
    secret.name = "hush";
    secret.readers = QString("me");
    secret.isReader = true;
    runTask(db->run(storage::q::replaceChannels, QString("s1"), std::vector<storage::CachedChannel>{secret}));
    NotificationLevelApi levels(client);
    ApiBadgeSources sources(*db, levels);
    CommunityUnreadStore store;
    ServerBadgesCubit badges(store, sources, clock);
    drain();
    EXPECT_TRUE(badges.state().badges.empty());
    runTask(db->run(storage::q::bumpSecretChannelUnread, QString("sc"), true));
    ASSERT_TRUE(test::pumpUntil([&] { return badges.state().of("s1") == ChannelBadge::mentions(1); }));
    runTask(db->run(storage::q::bumpSecretChannelUnread, QString("sc"), true));
    ASSERT_TRUE(test::pumpUntil([&] { return badges.state().of("s1") == ChannelBadge::mentions(2); }));
    runTask(db->run(storage::q::clearSecretChannelUnread, QString("sc")));
    ASSERT_TRUE(test::pumpUntil([&] { return badges.state().badges.empty(); }));
}

}  // namespace
}  // namespace kavru::community
