// The invite's "Send to friends" against the service: Alice's server roster
// holds her and not Bob, and the invite link reaches Bob as an ordinary
// direct message, the conversation made on the way; Bob joins by it.
#include "sync_fixture.h"

#include "core/network/invite_api.h"
#include "core/network/server_api.h"
#include "features/servers/servers_bindings.h"

#include <gtest/gtest.h>

namespace kavru::synce2e {
namespace {

class InviteFriendsE2E : public SyncE2E {};

TEST_F(InviteFriendsE2E, TheInviteLinkReachesTheFriendAsADirectMessage) {
    Pair started = startedPair();
    SyncClient& alice = *started.alice;
    SyncClient& bob = *started.bob;
    const Identity& a = started.a;
    const Identity& b = started.b;

    ServerApi aliceServers(alice.api);
    const ServerSummary server = runBlocking(aliceServers.createServer(QStringLiteral("Kavru Lab")));
    const ServerInviteCode code = runBlocking(ServerInviteApi(alice.api).sharedCode(server.id));

    servers::ConversationInviteFriends invites(*alice.db, aliceServers, *alice.conversationServices, *alice.rows,
                                               alice.registry.get<sync::MessageSender>());
    const QSet<QString> members = runBlocking(invites.memberIds(server.id));
    EXPECT_TRUE(members.contains(a.userId));
    EXPECT_FALSE(members.contains(b.userId));

    const sync::MessageSendResult sent = runBlocking(invites.send(b.userId, code.inviteUrl));
    ASSERT_TRUE(sync::succeeded(sent));
    const QString conv = alice.ensureDirect(b.userId);
    EXPECT_EQ(contentsOf(alice.messages(conv)), QStringList{code.inviteUrl});
    ASSERT_TRUE(waitFor([&] { return contentsOf(bob.messages(conv)) == QStringList{code.inviteUrl}; }))
        << "Bob never stored the invite link";

    EXPECT_TRUE(runBlocking(ServerInviteApi(bob.api).redeem(code.code)).joined);
    EXPECT_TRUE(runBlocking(invites.memberIds(server.id)).contains(b.userId));
}

}  // namespace
}  // namespace kavru::synce2e
