// The members and roles state holders against the service:
// a kick without the permission is refused and changes nothing, the owner's
// ban and unban reach the ban list, a role with Kick Members lets its holder
// kick (never the owner), and leaving sets the holder's left mark; the roles
// holder reads the rank, holders and own permissions and writes roles.
#include "../network/net_rig.h"

#include "core/community/server_members.h"
#include "core/community/server_roles.h"
#include "core/network/invite_api.h"
#include "core/social/presence_stores.h"
#include "core/storage/app_database.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavru::nete2e {
namespace {

// Meets the members holder's need for a faces port: the task completes at once and drops the list,
// so the checks below rest on the holder's own state.
class NoMemberFaces final : public community::MemberFaces {
public:
    QCoro::Task<void> storeMembers(std::vector<ServerMember>) override { co_return; }
};

// One client's members holder for a server, over its own database.
struct MembersClient {
    // Builds from the bottom up, and the order matters: the ports are made from the dereferenced
    // database, and the holder from the dereferenced ports. Permissions is nullopt for a client
    // that has none to hand over, as for Bob, who came in by invite code and has no ServerSummary
    // of his own.
    MembersClient(ClientRig& rig, Clock& clock, const QString& folder, std::optional<Permissions> permissions,
                  const QString& serverId)
        : api(rig.api) {
        // Only the folder differs from the default options; each client gets its own, which keeps
        // two clients in one test from sharing a database.
        storage::AppDatabaseOptions o;
        o.folder = folder;
        db = std::make_unique<storage::AppDatabase>(clock, keychain, QStringList{}, o);
        ports = std::make_unique<community::ApiServerMembersPorts>(api, *rig.tokens, *db);
        bloc = std::make_unique<community::ServerMembersBloc>(
            community::ServerMembersDeps{*ports, faces, live, nudge, botCommands, membersChanged}, permissions,
            serverId);
    }

    // Fields are destroyed in reverse order, so the holder goes first, while the ports, streams
    // and database it was built over still exist. Keep it last when adding fields.
    ServerApi api;
    MemoryKeychainStore keychain;
    std::unique_ptr<storage::AppDatabase> db;
    std::unique_ptr<community::ApiServerMembersPorts> ports;
    NoMemberFaces faces;
    community::NoLiveServerPermissions live;
    social::ServerPermissionsNudge nudge;
    Stream<QString> botCommands;
    Stream<QString> membersChanged;
    std::unique_ptr<community::ServerMembersBloc> bloc;
};

// Sorted, so a comparison does not depend on the order in which the holder lists its members; the
// expected list has to be sorted too. A duplicate or an extra member still makes the lists differ.
QStringList e2eMemberIds(const community::ServerMembersState& s) {
    QStringList ids;
    for (const auto& m : s.members) ids.push_back(m.userId);
    ids.sort();
    return ids;
}

class CommunityMembersE2E : public NetE2E {};

// One server shrinks from three members to two and then to one, and each step builds on the last.
// Events are only added to a holder, so each effect is awaited in its state before the next step.
TEST_F(CommunityMembersE2E, ModerationGoesThroughTheServiceRules) {
    auto alice = newClient();
    auto bob = newClient();
    auto carol = newClient();
    const Account a = signUp(*alice, QStringLiteral("alice"));
    const Account b = signUp(*bob, QStringLiteral("bob"));
    const Account c = signUp(*carol, QStringLiteral("carol"));

    // Calls the service directly, beside the owner's holder, for setting up and for checks that
    // must not depend on a holder's state.
    const ServerApi serversA(alice->api);
    const ServerSummary server = runTask(serversA.createServer(QStringLiteral("Kavru Lab")));
    const ServerInviteCode code = runTask(ServerInviteApi(alice->api).sharedCode(server.id));
    // Bob's code goes in lower case and Carol's as issued; both must admit, or the three-member
    // check below fails.
    runTask(ServerInviteApi(bob->api).redeem(code.code.toLower()));
    runTask(ServerInviteApi(carol->api).redeem(code.code));

    QTemporaryDir dir;
    MembersClient ownerSide(*alice, clock, dir.filePath("a"), server.permissions, server.id);
    MembersClient bobSide(*bob, clock, dir.filePath("b"), std::nullopt, server.id);
    // Each database is opened to the end before its holder is told to load.
    for (auto* side : {&ownerSide, &bobSide}) {
        runTask(side->db->open());
        side->bloc->add(community::ServerMembersLoadRequested{});
    }
    ASSERT_TRUE(waitUntil([&] {
        return ownerSide.bloc->state().status == community::ServerMembersStatus::ready &&
               bobSide.bloc->state().status == community::ServerMembersStatus::ready;
    }));
    // Alice is a member through creating the server, the other two through the code, so three ids
    // are expected.
    QStringList everyone{a.userId, b.userId, c.userId};
    everyone.sort();
    EXPECT_EQ(e2eMemberIds(bobSide.bloc->state()), everyone);
    EXPECT_EQ(bobSide.bloc->state().selfUserId, b.userId);
    EXPECT_EQ(ownerSide.bloc->state().callerRole(), ServerRole::owner);

    // Bob may not kick: refused, nothing changes.
    bobSide.bloc->add(community::ServerMemberKickRequested{c.userId});
    // The member list already has the expected value before the kick, so comparing it at once
    // would prove nothing. Waiting for the error shows that the kick was answered.
    ASSERT_TRUE(waitUntil([&] { return bobSide.bloc->state().actionError.has_value(); }));
    EXPECT_EQ(e2eMemberIds(bobSide.bloc->state()), everyone);
    // Asks the service itself, as Bob's holder could show three members even if Carol had been
    // removed there.
    EXPECT_TRUE(runTask(serversA.listMembers(server.id)).size() == 3);

    // A role with Kick Members, handed to Bob, lets him kick; the owner stays out of reach.
    const Role mods = runTask(serversA.createRole(server.id, QStringLiteral("Moderators"), std::nullopt,
                                                  Permissions{Permission::kickMembers}, false, false));
    // The role was made by a direct call, but it is handed out through the owner's holder, so the
    // assignment event is covered as well.
    ownerSide.bloc->add(community::ServerMemberRoleAssigned{b.userId, mods.id});
    ASSERT_TRUE(waitUntil([&] {
        const auto& s = ownerSide.bloc->state();
        // The role ids can be absent for a member, so they are tested before the look-up. The wait
        // ends once the owner's holder shows the role on Bob, which his next kicks depend on.
        return std::any_of(s.members.begin(), s.members.end(), [&](const ServerMember& m) {
            return m.userId == b.userId && m.roleIds && m.roleIds->contains(mods.id);
        });
    }));
    // The error of the first refused kick may still be in the state, so having a value would not
    // show a new answer. The wait therefore looks for a change from this copy.
    const auto before = bobSide.bloc->state().actionError;
    bobSide.bloc->add(community::ServerMemberKickRequested{a.userId});
    ASSERT_TRUE(waitUntil([&] { return bobSide.bloc->state().actionError != before; }));
    EXPECT_EQ(e2eMemberIds(bobSide.bloc->state()), everyone);
    bobSide.bloc->add(community::ServerMemberKickRequested{c.userId});
    // Carol's kick takes the list from three to two. The size does not say who went, so the next
    // two checks look for Carol's absence and the owner's presence.
    ASSERT_TRUE(waitUntil([&] { return bobSide.bloc->state().members.size() == 2; }));
    EXPECT_FALSE(e2eMemberIds(bobSide.bloc->state()).contains(c.userId));
    EXPECT_TRUE(e2eMemberIds(bobSide.bloc->state()).contains(a.userId));

    // The owner bans Carol (no longer a member) and lifts it again.
    ownerSide.bloc->add(community::ServerMemberBanRequested{c.userId});
    // Asserting the size first keeps the access to the first ban from reading an empty list.
    ASSERT_TRUE(waitUntil([&] { return ownerSide.bloc->state().bans.size() == 1; }));
    EXPECT_EQ(ownerSide.bloc->state().bans[0].userId, c.userId);
    ownerSide.bloc->add(community::ServerMemberUnbanRequested{c.userId});
    ASSERT_TRUE(waitUntil([&] { return ownerSide.bloc->state().bans.empty(); }));

    // Bob leaves.
    bobSide.bloc->add(community::ServerLeaveRequested{});
    ASSERT_TRUE(waitUntil([&] { return bobSide.bloc->state().left; }));
    // The owner's holder is told to read again, so the check does not rely on news of Bob's
    // leaving reaching it by itself. With Carol kicked and Bob gone, one member remains.
    ownerSide.bloc->add(community::ServerMembersRefreshRequested{});
    ASSERT_TRUE(waitUntil([&] { return ownerSide.bloc->state().members.size() == 1; }));
}

// Two roles holders, one for each account, watch the same server. After each write the test also
// waits for saving to end, so the next event starts from a settled state.
TEST_F(CommunityMembersE2E, RolesHolderReadsTheLadderAndWritesThroughTheService) {
    auto alice = newClient();
    auto bob = newClient();
    signUp(*alice, QStringLiteral("alice"));
    signUp(*bob, QStringLiteral("bob"));
    ServerApi serversA(alice->api);
    ServerApi serversB(bob->api);
    const ServerSummary server = runTask(serversA.createServer(QStringLiteral("Kavru Lab")));
    const ServerInviteCode code = runTask(ServerInviteApi(alice->api).sharedCode(server.id));
    runTask(ServerInviteApi(bob->api).redeem(code.code));

    social::ServerPermissionsNudge nudge;
    community::ApiServerRolesPorts portsA(serversA, *alice->tokens);
    community::ApiServerRolesPorts portsB(serversB, *bob->tokens);
    community::ServerRolesBloc owner(portsA, nudge, server.permissions, ServerRole::owner, server.id);
    // Bob's holder starts without known permissions and as a plain member, against Alice's, which
    // gets the permissions of the server she created.
    community::ServerRolesBloc member(portsB, nudge, std::nullopt, ServerRole::member, server.id);
    owner.add(community::ServerRolesLoadRequested{});
    member.add(community::ServerRolesLoadRequested{});
    ASSERT_TRUE(waitUntil([&] {
        return owner.state().status == community::ServerRolesStatus::ready &&
               member.state().status == community::ServerRolesStatus::ready;
    }));
    EXPECT_TRUE(owner.state().rank.isOwner);
    // Bob holds no ordinary role, so he ranks 0 and is not the owner.
    EXPECT_EQ(member.state().rank, (community::Rank{0, false}));
    ASSERT_TRUE(owner.state().everyone());
    // Holders are counted by role id, and both Alice and Bob hold the everyone role, hence 2.
    EXPECT_EQ(owner.state().holders.at(owner.state().everyone()->id), 2);
    EXPECT_TRUE(owner.state().mayGrant(Permission::banMembers));
    EXPECT_FALSE(member.state().mayGrant(Permission::manageRoles));

    // The member's create is refused by the service; the owner's goes through.
    member.add(community::ServerRoleCreateRequested{
        community::RoleDraft{QStringLiteral("Mine"), std::nullopt, Permissions{}, false, false}});
    // An error alone could be seen while the write is still under way; both conditions together
    // mean the refusal has settled, and no role may have been kept.
    ASSERT_TRUE(waitUntil([&] { return member.state().actionError.has_value() && !member.state().saving; }));
    EXPECT_TRUE(member.state().ordinary().empty());
    // The spaces round the name are deliberate: the role must come back as "Moderators", which is
    // checked below.
    owner.add(community::ServerRoleCreateRequested{community::RoleDraft{
        QStringLiteral(" Moderators "), 0x5865F2, Permissions{Permission::kickMembers}, true, false}});
    owner.add(community::ServerRoleCreateRequested{
        community::RoleDraft{QStringLiteral("Helpers"), std::nullopt, Permissions{}, false, false}});
    // Both creates were added without a wait between them, so a size of 2 covers the pair.
    ASSERT_TRUE(waitUntil([&] { return owner.state().ordinary().size() == 2 && !owner.state().saving; }));
    EXPECT_FALSE(owner.state().actionError);
    QStringList names;
    for (const Role& r : owner.state().ordinary()) names.push_back(r.name);
    EXPECT_TRUE(names.contains(QStringLiteral("Moderators")));

    // Everyone's permissions change alone; the order is turned round.
    const QString everyoneId = owner.state().everyone()->id;
    // The name, colour and two flags in this draft differ from what the everyone role has or may
    // take; the checks after the wait expect its name kept and its colour still unset.
    owner.add(community::ServerRoleEditRequested{
        everyoneId, community::RoleDraft{QStringLiteral("ignored"), 0x123456,
                                         Permissions{Permission::viewChannel, Permission::sendMessages}, true, true}});
    ASSERT_TRUE(waitUntil([&] {
        const auto e = owner.state().everyone();
        return e && e->permissions == Permissions{Permission::viewChannel, Permission::sendMessages} &&
               !owner.state().saving;
    }));
    EXPECT_EQ(owner.state().everyone()->name, QStringLiteral("everyone"));
    EXPECT_FALSE(owner.state().everyone()->color);
    QStringList order;
    // Pushing to the front reverses the list: roles [A, B] give the order [B, A].
    for (const Role& r : owner.state().ordinary()) order.push_front(r.id);
    owner.add(community::ServerRolesReorderRequested{order});
    // With exactly two ordinary roles, the former last one standing first is enough to prove the
    // swap.
    ASSERT_TRUE(
        waitUntil([&] { return !owner.state().saving && owner.state().ordinary().front().id == order.front(); }));
    EXPECT_FALSE(owner.state().actionError);
}

}  // namespace
}  // namespace kavru::nete2e
