// The server list and the join flow against the service: Alice creates
// "Kavru Lab" and reads its invite code, Bob joins typing it in lower case,
// a second look-up finds him already in, he leaves, and Alice deletes.
#include "../network/net_rig.h"

#include "core/community/join_server_bloc.h"
#include "core/community/server_list_bloc.h"
#include "core/network/invite_api.h"
#include "core/social/presence_stores.h"
#include "core/storage/app_database.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavru::nete2e {
namespace {

// These three ports do nothing and complete at once, so the list holder can run its clean-up calls
// without a store of secrets, pictures or media behind them.
class ListE2ENoSecrets final : public community::SecretServerData {
public:
    QCoro::Task<void> clearServersOutside(QSet<QString>) override { co_return; }
};
class ListE2ENoPictures final : public community::ServerPictures {
public:
    QCoro::Task<void> record(std::map<QString, std::optional<QString>>) override { co_return; }
    QCoro::Task<void> prune(QSet<QString>) override { co_return; }
};
class ListE2ENoMedia final : public community::ChannelMedia {
public:
    QCoro::Task<void> removeChannelMedia(QString) override { co_return; }
    QCoro::Task<void> pruneChannelMedia(QSet<QString>) override { co_return; }
};

// One client's server list and join flow, over its own database.
struct ServerListClient {
    // The list holder is made before the join holder, which takes a reference to it; the database
    // comes before both.
    ServerListClient(ClientRig& rig, Clock& clock, const QString& folder)
        : api(rig.api), inviteApi(rig.api), directory(api), invites(inviteApi) {
        storage::AppDatabaseOptions o;
        o.folder = folder;
        db = std::make_unique<storage::AppDatabase>(clock, keychain, QStringList{}, o);
        list = std::make_unique<community::ServerListBloc>(directory, *db, pictures, media, nudge, secrets, unread);
        join = std::make_unique<community::JoinServerBloc>(invites, *list);
    }

    // Gives the names in the holder's order. The result is empty both when the list is not ready
    // and when it is ready without rows.
    QStringList shown() const {
        QStringList names;
        if (const auto* ready = std::get_if<community::ServerListReady>(&list->state())) {
            for (const auto& row : ready->servers) names << row.name;
        }
        return names;
    }

    // Fields are initialised in the order declared here, not in the order of the constructor's
    // list, so each api must stay above the directory or invites object built from it.
    ServerApi api;
    ServerInviteApi inviteApi;
    community::ApiServerDirectory directory;
    community::ApiServerInvites invites;
    MemoryKeychainStore keychain;
    std::unique_ptr<storage::AppDatabase> db;
    ListE2ENoPictures pictures;
    ListE2ENoMedia media;
    ListE2ENoSecrets secrets;
    social::ServerPermissionsNudge nudge;
    community::CommunityUnreadStore unread;
    std::unique_ptr<community::ServerListBloc> list;
    std::unique_ptr<community::JoinServerBloc> join;
};

class ServerListE2E : public NetE2E {};

// Both clients run the whole life of one server, and the order counts: Bob has to leave before
// Alice deletes it, or his leaving would not be tested.
TEST_F(ServerListE2E, CreateJoinWithALowerCaseCodeLeaveAndDelete) {
    auto alice = newClient();
    auto bob = newClient();
    signUp(*alice, QStringLiteral("alice"));
    signUp(*bob, QStringLiteral("bob"));
    QTemporaryDir dir;
    ServerListClient a(*alice, clock, dir.filePath("a"));
    ServerListClient b(*bob, clock, dir.filePath("b"));
    // The databases are open before the first load event is added.
    runTask(a.db->open());
    runTask(b.db->open());
    a.list->add(community::ServerListLoadRequested{});
    b.list->add(community::ServerListLoadRequested{});

    // The summary is awaited for its id, while the row is waited for separately in the list state.
    const ServerSummary lab = runTask(a.list->createServer(QStringLiteral("Kavru Lab")));
    ASSERT_TRUE(waitUntil([&] { return a.shown() == QStringList{"Kavru Lab"}; }));
    const ServerInviteCode code = runTask(ServerInviteApi(alice->api).sharedCode(lab.id));

    b.join->add(community::JoinPreviewRequested{code.code.toLower()});
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<community::JoinServerReady>(b.join->state()); }));
    // This refers into the join holder's state, so it is read before the confirmation below
    // replaces that state.
    const auto& preview = std::get<community::JoinServerReady>(b.join->state()).preview;
    EXPECT_EQ(preview.name, "Kavru Lab");
    // Looking up a code does not join: Alice is still the one member.
    EXPECT_EQ(preview.memberCount, 1);
    b.join->add(community::JoinConfirmed{});
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<community::JoinServerJoined>(b.join->state()); }));
    // True means this redeem made him a member; the second look-up below ends in the same state
    // with false.
    EXPECT_TRUE(std::get<community::JoinServerJoined>(b.join->state()).result.joined);
    runTask(b.list->refresh());
    EXPECT_EQ(b.shown(), QStringList{"Kavru Lab"});

    // Already in: the look-up goes straight to joined, nothing redeemed.
    b.join->add(community::JoinPreviewRequested{code.code});
    // The state already holds a joined result from the first time, so the type alone would satisfy
    // the wait at once. The false flag marks the new answer.
    ASSERT_TRUE(waitUntil([&] {
        const auto* joined = std::get_if<community::JoinServerJoined>(&b.join->state());
        return joined && !joined->result.joined;
    }));

    // The owner cannot leave (refused, the row stays with the failure); Bob can.
    a.list->add(community::ServerListLeaveRequested{lab.id});
    // The row is there before and after, so the test waits for the failure as proof that the leave
    // was answered.
    ASSERT_TRUE(waitUntil([&] {
        const auto* ready = std::get_if<community::ServerListReady>(&a.list->state());
        return ready && ready->failure;
    }));
    EXPECT_EQ(a.shown(), QStringList{"Kavru Lab"});
    b.list->add(community::ServerListLeaveRequested{lab.id});
    ASSERT_TRUE(waitUntil([&] { return b.shown().isEmpty(); }));

    a.list->add(community::ServerListDeleteRequested{lab.id});
    ASSERT_TRUE(waitUntil([&] { return a.shown().isEmpty(); }));
    // Asks the service, since an empty list in the holder would not prove that the server is gone
    // there.
    EXPECT_TRUE(runTask(a.api.listServers()).empty());
}

}  // namespace
}  // namespace kavru::nete2e
