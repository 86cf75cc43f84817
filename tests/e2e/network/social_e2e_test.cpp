// More of the API classes against the service: groups and invites, blocks,
// friend request endings, settings and profiles, passwords and a forced
// refresh, and the end of every session after a password reset.
#include "net_rig.h"

#include "core/network/invite_api.h"

#include <gtest/gtest.h>

namespace kavru::nete2e {
namespace {

// Follows accounts through longer stories, mostly changing something with one client and reading
// the result with another, so that a check sees what the service holds and not what the caller was
// told. The first test expects success throughout and ends by scanning the three logs for
// refusals. The second mixes in refusals: an old password, ended sessions and a deleted account.
// Both carry state from step to step (group membership, passwords, tokens), so moving a step
// changes what later lines should expect.
class SocialE2E : public NetE2E {};

// A creates the group and stays its admin. The member count goes 2 with B, 3 with C added, 2 after
// C's removal, 3 when C accepts the invite, and 2 once B leaves.
TEST_F(SocialE2E, GroupsInvitesBlocksAndFriendRequestsReadTheServiceAnswers) {
    auto rigA = newClient();
    auto rigB = newClient();
    auto rigC = newClient();
    const Account a = signUp(*rigA, QStringLiteral("kaan"));
    const Account b = signUp(*rigB, QStringLiteral("lale"));
    const Account c = signUp(*rigC, QStringLiteral("mert"));

    // A group with B; its name travels as base64 of the UTF-8 text.
    const Conversation group = runTask(rigA->conversations.createGroup(QByteArrayLiteral("Çalışma grubu"), {b.userId}));
    EXPECT_EQ(group.type, QStringLiteral("group"));
    EXPECT_EQ(group.groupAdminId, std::optional<QString>(a.userId));
    // The Turkish letters take more than one byte in UTF-8, so a wrong encoding on either side
    // would show here.
    EXPECT_EQ(group.groupName(), std::optional<QString>(QStringLiteral("Çalışma grubu")));
    runTask(rigA->conversations.updateGroupName(group.id, QByteArrayLiteral("Study group")));
    const std::vector<Conversation> bList = runTask(rigB->conversations.listConversations());
    ASSERT_EQ(bList.size(), 1u);
    EXPECT_EQ(bList[0].groupName(), std::optional<QString>(QStringLiteral("Study group")));

    runTask(rigA->conversations.addMember(group.id, c.userId));
    std::vector<ConversationMember> members = runTask(rigC->conversations.getMembers(group.id));
    ASSERT_EQ(members.size(), 3u);
    for (const auto& m : members) {
        // Compares two booleans, so it fails both when A is not an admin and when anyone else is.
        EXPECT_EQ(m.isAdmin(), m.userId == a.userId) << m.userId.toStdString();
        EXPECT_TRUE(m.username) << m.userId.toStdString();
    }
    runTask(rigA->conversations.removeMember(group.id, c.userId));
    EXPECT_EQ(runTask(rigA->conversations.getMembers(group.id)).size(), 2u);

    // An invite link brings C back.
    const InviteApi invitesA(rigA->api);
    // InviteApi works over the rig's own ApiClient, so its requests land in the same log that is
    // scanned at the end.
    const InviteCreateData invite = runTask(invitesA.createInvite(group.id));
    ASSERT_TRUE(invite.inviteUrl.startsWith(QStringLiteral("kavru://invite/"))) << invite.inviteUrl.toStdString();
    const QString token = invite.inviteUrl.mid(QStringLiteral("kavru://invite/").size());
    const InviteApi invitesC(rigC->api);
    runTask(invitesC.acceptInvite(token));
    EXPECT_EQ(runTask(rigC->conversations.getMembers(group.id)).size(), 3u);
    // B leaves.
    runTask(rigB->conversations.removeMember(group.id, b.userId));
    // B left through removeMember with B's own id, the same call the admin used to remove C.
    EXPECT_EQ(runTask(rigA->conversations.getMembers(group.id)).size(), 2u);

    // Friend requests that end without a friendship.
    EXPECT_EQ(runTask(rigA->friends.sendRequestById(c.userId)), QStringLiteral("pending"));
    runTask(rigC->friends.decline(a.userId));
    EXPECT_TRUE(runTask(rigA->friends.listRequests()).outgoing.empty());
    // A declined request does not bar a new one: the same pair is pending again, which also gives
    // cancel something to withdraw.
    EXPECT_EQ(runTask(rigA->friends.sendRequest(c.username)), QStringLiteral("pending"));
    runTask(rigA->friends.cancel(c.userId));
    EXPECT_TRUE(runTask(rigC->friends.listRequests()).incoming.empty());
    // A request both ways is a friendship at once; then it ends.
    EXPECT_EQ(runTask(rigA->friends.sendRequest(b.username)), QStringLiteral("pending"));
    // A's request to B is still pending, so B's request the other way completes it and no accept
    // call is needed.
    EXPECT_EQ(runTask(rigB->friends.sendRequest(a.username)), QStringLiteral("accepted"));
    EXPECT_EQ(runTask(rigA->friends.listFriends()).size(), 1u);
    runTask(rigA->friends.unfriend(b.userId));
    EXPECT_TRUE(runTask(rigB->friends.listFriends()).empty());

    // Blocks.
    const BlockApi blocksA(rigA->api);
    runTask(blocksA.block(c.userId));
    const std::vector<BlockedUserDto> blocked = runTask(blocksA.list());
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0].userId, c.userId);
    EXPECT_EQ(blocked[0].username, std::optional<QString>(c.username));
    EXPECT_TRUE(blocked[0].blockedAt);
    runTask(blocksA.unblock(c.userId));
    EXPECT_TRUE(runTask(blocksA.list()).empty());

    for (const auto* rig : {rigA.get(), rigB.get(), rigC.get()}) {
        for (const auto& e : *rig->log) {
            EXPECT_LT(e.status, 300) << e.method.toStdString() << " " << e.path.toStdString();
        }
    }
}

// The order carries the test: the reset is shown to keep A's session before that session is ended,
// and B's account is deleted last because B's client is needed until then.
TEST_F(SocialE2E, SettingsProfilesPasswordsAndAForcedRefresh) {
    auto rigA = newClient();
    auto rigB = newClient();
    const Account a = signUp(*rigA, QStringLiteral("nil"));
    const Account b = signUp(*rigB, QStringLiteral("oya"));

    runTask(rigA->users.updateSettings(true, AvatarVisibility::friends));
    const UserProfile bio = runTask(
        rigA->users.updateProfile(std::nullopt, std::optional<std::optional<QString>>(QStringLiteral("hello"))));
    EXPECT_EQ(bio.bio, std::optional<QString>(QStringLiteral("hello")));
    // std::in_place builds an outer optional that holds an empty inner one, which clears the bio.
    // A plain std::nullopt would leave the outer one empty, the form used here for the display
    // name that stays as it is.
    const UserProfile cleared = runTask(
        rigA->users.updateProfile(std::nullopt, std::optional<std::optional<QString>>(std::in_place, std::nullopt)));
    // Accepts a bio that is absent or empty. The message is built only on failure, when bio is
    // known to hold a value.
    EXPECT_FALSE(cleared.bio && !cleared.bio->isEmpty()) << cleared.bio->toStdString();

    const ProfileDoor door = runTask(rigA->users.getProfile(b.userId));
    EXPECT_EQ(door.userId, b.userId);
    EXPECT_EQ(door.username, std::optional<QString>(b.username));
    EXPECT_TRUE(door.memberSince);
    EXPECT_EQ(door.mutualFriendsTotal, 0);
    EXPECT_TRUE(runTask(rigA->users.deletionFacts()).deletable());

    // A forced refresh rotates the pair.
    EXPECT_TRUE(runTask(rigA->auth.refreshSession()));
    const std::optional<QString> rotated = runTask(rigA->storage.getAccessToken());
    ASSERT_TRUE(rotated);
    EXPECT_NE(*rotated, a.access);
    runTask(rigA->users.getMe());

    // A changed password signs in; the old one no longer does.
    runTask(rigA->auth.changePassword(a.password, QStringLiteral("new horse battery")));
    auto other = newClient();
    // A copy with the new password for signIn; `a` keeps the old one for the login that must be
    // refused.
    Account changed = a;
    changed.password = QStringLiteral("new horse battery");
    const Account second = signIn(*other, changed);
    EXPECT_NE(second.deviceId, a.deviceId);
    bool oldRefused = false;
    try {
        auto third = newClient();
        runTask(third->auth.login(a.email, a.password, fakeIdentity(), fakeWeekly(1)));
    } catch (const std::exception&) {
        const std::optional<ApiException> e = apiExceptionOf(std::current_exception());
        oldRefused = e && e->hasCode("INVALID_PASSWORD");
    }
    EXPECT_TRUE(oldRefused);

    // A password reset keeps the account's sessions; when the sessions end
    // (test control), the next call's refresh is refused, the refusal is
    // reported and the tokens are gone.
    const ForgotResult forgot = runTask(rigB->auth.forgotPassword(a.email));
    EXPECT_GT(forgot.expiresInSeconds, 0);
    // Reads the code the service issued for A's address; its purpose is checked before use, to
    // tell it from a sign-up code.
    const ControlAnswer code = control->get("/_test/email-code?email=" + a.email.toStdString());
    ASSERT_EQ(code.status, 200);
    EXPECT_EQ(code.body.value("purpose", std::string()), "reset");
    runTask(rigB->auth.resetPassword(a.email, QString::fromStdString(code.body.value("code", std::string())),
                                     QStringLiteral("third horse battery")));
    EXPECT_EQ(runTask(rigA->users.getMe()).userId, a.userId) << "the reset kept the session";
    ASSERT_EQ(control->post("/_test/users/" + a.userId.toStdString() + "/end-sessions", Json::object()).status, 204);
    try {
        runTask(rigA->users.getMe());
        ADD_FAILURE() << "the ended session still answered";
    } catch (const std::exception&) {
        const std::optional<ApiException> e = apiExceptionOf(std::current_exception());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->status(), std::optional<int>(401));
    }
    // The refused login above ran on another rig, so this one entry can only come from the ended
    // session.
    ASSERT_EQ(rigA->denied.size(), 1u);
    EXPECT_EQ(rigA->denied[0], std::optional<QString>(QStringLiteral("SESSION_EXPIRED")));
    EXPECT_FALSE(runTask(rigA->storage.getAccessToken()));
    // The reset did not touch B's session.
    EXPECT_EQ(runTask(rigB->users.getMe()).userId, b.userId);

    // Sign-out's push-token removal, then B deletes the account.
    runTask(rigB->devices->deleteVoipPushToken());
    EXPECT_EQ(rigB->sentTo(QStringLiteral("/v1/devices/voip-push-token"), "DELETE").back().status / 100, 2);
    runTask(rigB->users.deleteAccount(b.password));
    // A new account does the looking up, because A's sessions have ended and B no longer exists.
    auto rigC = newClient();
    signUp(*rigC, QStringLiteral("ugur"));
    const UserProfile gone = runTask(rigC->users.getUserById(b.userId));
    EXPECT_TRUE(gone.isDeletedUser());
    // Called on the spot so the outcome can be const; it is empty if the deleted account's token
    // still worked.
    const std::optional<ApiException> afterDeletion = [&]() -> std::optional<ApiException> {
        try {
            runTask(rigB->users.getMe());
        } catch (const std::exception&) {
            return apiExceptionOf(std::current_exception());
        }
        return std::nullopt;
    }();
    ASSERT_TRUE(afterDeletion);
    EXPECT_EQ(afterDeletion->status(), std::optional<int>(401));
}

}  // namespace
}  // namespace kavru::nete2e
