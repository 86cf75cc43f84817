/*
 * Covers the rules that follow from the order of roles: a member's rank, who may touch or hand out
 * a role, the colour of a name and the grouping of the member list. Beside these stand the checks
 * on role names, permission texts and the suggested colour for a new role. Most tests build roles
 * and members in memory through the small helpers and compare plain results. The last one writes
 * roles to a test database and reads them back, to show what the cache keeps, drops and replaces.
 */
#include "core/community/role_ladder.h"

#include "tests/support/db_loop_test.h"

#include <gtest/gtest.h>

namespace kavru::community {
namespace {

// The name repeats the id, so results can be compared by id alone. A role without a colour holds
// an empty optional, which is not the same as colour value 0.
Role ladderRole(const char* id, int64_t position, std::optional<int64_t> color = std::nullopt) {
    Role r;
    r.id = QString::fromUtf8(id);
    r.name = r.id;
    r.position = position;
    r.color = color;
    return r;
}

Role ladderEveryone() {
    Role r = ladderRole("everyone", 0);
    r.isEveryone = true;
    return r;
}

// An empty optional means the member's role ids aren't known, while an empty list means that no
// roles are held. The tests pass both, since each must be handled.
ServerMember ladderMember(const char* id, std::optional<QStringList> roleIds) {
    ServerMember m;
    m.userId = QString::fromUtf8(id);
    m.roleIds = std::move(roleIds);
    return m;
}

QStringList idsOfRoles(const std::vector<Role>& roles) {
    QStringList ids;
    for (const Role& r : roles) ids.push_back(r.id);
    return ids;
}

const AppLocalizations& ladderEn() {
    return lookupAppLocalizations(u"en");
}
const AppLocalizations& ladderTr() {
    return lookupAppLocalizations(u"tr");
}

TEST(RoleLadder, RankAndHeldRoles) {
    const std::vector<Role> roles{ladderEveryone(), ladderRole("a", 3), ladderRole("b", 7), ladderRole("low", -4)};
    struct Case {
        const char* name;
        std::optional<QStringList> held;
        bool owner;
        Rank rank;
        QStringList heldOrder;
    };
    // The owner gets the owner rank and not the position of the role held, although "b" stands at
    // 7. Otherwise the rank is the highest held position, never below 0: "low" at -4 gives 0. Ids
    // that match no role are skipped, and the held roles come back highest first whatever order
    // the ids had.
    const Case cases[] = {
        {"owner outranks held roles", QStringList{"b"}, true, Rank{0, true}, {"b"}},
        {"no ids", std::nullopt, false, Rank{0, false}, {}},
        {"empty ids", QStringList{}, false, Rank{0, false}, {}},
        {"unknown id skipped", QStringList{"a", "x"}, false, Rank{3, false}, {"a"}},
        {"highest first", QStringList{"a", "b"}, false, Rank{7, false}, {"b", "a"}},
        {"negative positions floor at 0", QStringList{"low"}, false, Rank{0, false}, {"low"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rankOf(c.held, c.owner, roles), c.rank);
        EXPECT_EQ(idsOfRoles(heldRoles(c.held, roles)), c.heldOrder);
    }
}

TEST(RoleLadder, NameColourIsTheHighestColouredRole) {
    // "b" outranks "a" but has no colour, so a member holding both takes the colour of "a". Once
    // "c" at 9 is held too, its colour wins, and a member with "b" alone has none.
    const std::vector<Role> roles{ladderRole("a", 3, 0x112233), ladderRole("b", 7), ladderRole("c", 9, 0x445566)};
    EXPECT_EQ(nameColorValueOf(heldRoles(QStringList{"a", "b"}, roles)), 0x112233);
    EXPECT_EQ(nameColorValueOf(heldRoles(QStringList{"a", "b", "c"}, roles)), 0x445566);
    EXPECT_EQ(nameColorValueOf(heldRoles(QStringList{"b"}, roles)), std::nullopt);
}

TEST(RoleLadder, HolderCountsCountMembers) {
    const std::vector<Role> roles{ladderEveryone(), ladderRole("a", 2), ladderRole("b", 1)};
    // One member lists "a" twice and an unknown id: ids are counted per
    // member, members without ids still hold the everyone role.
    const std::vector<ServerMember> members{
        ladderMember("1", QStringList{"a"}), ladderMember("2", QStringList{"a", "zz"}), ladderMember("3", std::nullopt),
        ladderMember("4", QStringList{}), ladderMember("5", QStringList{"everyone"})};
    // The map has an entry for each known role, even one that nobody holds, so "b" is there with
    // 0. The unknown id "zz" gets no entry.
    const std::map<QString, int64_t> expected{{"everyone", 6}, {"a", 2}, {"b", 0}};
    EXPECT_EQ(roleHolderCounts(members, roles), expected);
    // Zero and one have wordings of their own, apart from the plural.
    EXPECT_EQ(holderCountLabel(ladderEn(), 0), "No members");
    EXPECT_EQ(holderCountLabel(ladderEn(), 1), "1 member");
    EXPECT_EQ(holderCountLabel(ladderTr(), 5), QString::fromUtf8("5 üye"));
}

TEST(RoleLadder, RoleNames) {
    const QString emoji = QString::fromUtf8("😀");
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> refusal;
    };
    // Blanks around the name are dropped before anything is checked. Length is counted in code
    // points: an emoji takes two UTF-16 units but counts once, so 32 of them pass. A combining
    // mark counts on its own, so 17 accented letters make 34 and are refused. The reserved name
    // matches in any case, but only as the whole name, so "everyone2" is accepted.
    const Case cases[] = {
        {"blanks", "   ", QString("Give the role a name.")},
        {"32 emoji", emoji.repeated(32), std::nullopt},
        {"33 emoji", emoji.repeated(33), QString("Role names are at most 32 characters.")},
        {"32 letters with blanks", "  " + QString("x").repeated(32) + " ", std::nullopt},
        {"combining marks count each", QString("e\u0301").repeated(17),
         QString("Role names are at most 32 characters.")},
        {"everyone any case", " EveryONE ", QString::fromUtf8("“everyone” is taken by the role every member holds.")},
        {"everyone2", "everyone2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(roleNameRefusal(ladderEn(), c.text), c.refusal);
    }
    EXPECT_EQ(roleNameRefusal(ladderTr(), ""), QString::fromUtf8("Role bir ad ver."));
    EXPECT_EQ(aboveRankLine(ladderTr()),
              QString::fromUtf8("Bu rol senin rolünle aynı seviyede ya da daha üstte, bu yüzden salt okunur."));
}

TEST(RoleLadder, EveryPermissionHasItsTexts) {
    struct Case {
        Permission permission;
        const char* en;
        const char* tr;
        const char* enDescription;
    };
    // This table is written by hand and not derived from the enum, so a new permission is covered
    // only after a row is added here. English descriptions are compared for each row, while a
    // single Turkish one is checked after the loop.
    const Case cases[] = {
        {Permission::administrator, "Administrator", "Yönetici",
         "Every permission below, in every channel. Give it out sparingly."},
        {Permission::manageServer, "Manage Server", "Sunucuyu yönet",
         "Rename the server, change its picture, regenerate the invite code."},
        {Permission::manageChannels, "Manage Channels", "Kanalları yönet",
         "Create, rename, delete and reorder channels, and set their exceptions."},
        {Permission::manageRoles, "Manage Roles", "Rolleri yönet",
         "Create, edit, delete and reorder roles, and hand them out."},
        {Permission::kickMembers, "Kick Members", "Üyeleri at", "Remove a member from the server."},
        {Permission::banMembers, "Ban Members", "Üyeleri yasakla", "Ban and unban members, and read the ban list."},
        {Permission::manageMessages, "Manage Messages", "Mesajları yönet", "Delete anybody else's message."},
        {Permission::viewChannel, "View Channel", "Kanalı görüntüle", "See a channel at all."},
        {Permission::sendMessages, "Send Messages", "Mesaj gönder", "Post and forward messages."},
        {Permission::attachFiles, "Attach Files", "Dosya ekle", "Send photos, videos and files."},
        {Permission::addReactions, "Add Reactions", "Tepki ekle",
         "Put emoji under messages. Taking your own back needs nothing."},
        {Permission::mentionEveryone, "Mention Everyone", "Herkesten bahset",
         "Use @everyone, and mention roles that are not mentionable."},
        {Permission::connect, "Connect", "Bağlan", "Join voice channels."},
        {Permission::muteMembers, "Mute Members", "Üyeleri sustur",
         "Silence a member for everyone in a voice channel, and lift it again."},
        {Permission::moveMembers, "Move Members", "Üyeleri taşı",
         "Disconnect a member from voice, or move them to another voice channel."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wireName(c.permission));
        EXPECT_EQ(permissionLabel(ladderEn(), c.permission), QString::fromUtf8(c.en));
        EXPECT_EQ(permissionLabel(ladderTr(), c.permission), QString::fromUtf8(c.tr));
        EXPECT_EQ(permissionDescription(ladderEn(), c.permission), QString::fromUtf8(c.enDescription));
    }
    EXPECT_EQ(permissionDescription(ladderTr(), Permission::connect), QString::fromUtf8("Ses kanallarına katılma."));
}

TEST(RoleLadder, NextColourTakesTheLeastUsedLowestIndex) {
    struct Case {
        const char* name;
        std::vector<std::optional<int64_t>> colors;
        int64_t next;
    };
    // Built from the palette itself, so the case where each colour is used once stays true if the
    // palette grows or shrinks.
    std::vector<std::optional<int64_t>> all;
    for (int64_t c : kRolePalette) all.push_back(c);
    // The least used colour wins, and a tie goes to the lowest index. With the first colour used
    // twice and the second once, the third has no uses and is chosen. With each used once the tie
    // falls back to the first. Colours outside the palette and roles without a colour count for
    // nothing.
    const Case cases[] = {
        {"no roles", {}, 0x5865F2},
        {"two of the first, one of the second", {0x5865F2, 0x5865F2, 0x7B6CF6}, 0x9B59B6},
        {"one of each", all, 0x5865F2},
        {"off palette and absent", {0x123456, std::nullopt}, 0x5865F2},
        {"first used once", {0x5865F2}, 0x7B6CF6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nextRoleColor(c.colors), c.next);
    }
}

TEST(RoleLadder, TouchAndAssignStrictlyBelowRank) {
    Role bot = ladderRole("bot", 1);
    // Having a bot id marks the role as belonging to a bot. It can still be touched from above,
    // but it is never offered for assignment.
    bot.botId = QString("b1");
    const std::vector<Role> roles{ladderRole("top", 9), ladderRole("mid", 5), ladderRole("low", 2), bot,
                                  ladderEveryone()};
    struct Case {
        const char* name;
        Rank rank;
        QStringList touchable;
        QStringList assignable;
    };
    // Rank 5 doesn't reach "mid" at position 5, because a role must stand strictly below the rank.
    // For the same reason rank 0 can't touch everyone, which stands at 0. Assignable is narrower
    // than touchable: the everyone role and the bot's role are left out even for the owner.
    const Case cases[] = {
        {"owner", Rank::owner(), {"top", "mid", "low", "bot", "everyone"}, {"top", "mid", "low"}},
        {"rank 5", Rank{5, false}, {"low", "bot", "everyone"}, {"low"}},
        {"rank 0 touches nothing at 0", Rank{0, false}, {}, {}},
        {"rank 10", Rank{10, false}, {"top", "mid", "low", "bot", "everyone"}, {"top", "mid", "low"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList touchable;
        // Collected in the order of roles, so the expected lists follow that order too.
        for (const Role& r : roles) {
            if (mayTouch(c.rank, r)) touchable.push_back(r.id);
        }
        EXPECT_EQ(touchable, c.touchable);
        EXPECT_EQ(idsOfRoles(assignableRoles(roles, c.rank)), c.assignable);
    }
}

TEST(RoleLadder, MembersGroupUnderTheirHighestSeparateRole) {
    auto shown = [](const char* id, int64_t position) {
        Role r = ladderRole(id, position);
        r.displaySeparately = true;
        return r;
    };
    Role everyone = ladderEveryone();
    // Set to show that the flag has no effect on this role: the member who lists it still lands in
    // the group without a role.
    everyone.displaySeparately = true;
    // "plain" stands highest but isn't shown separately, so it must not decide a member's group.
    // "empty" is shown separately but has no holders, so it must not produce a group.
    const std::vector<Role> roles{shown("mods", 3), shown("admins", 8), ladderRole("plain", 9), shown("empty", 5),
                                  everyone};
    const std::vector<ServerMember> members{
        ladderMember("both", QStringList{"mods", "admins"}), ladderMember("none", std::nullopt),
        ladderMember("mod", QStringList{"plain", "mods"}), ladderMember("plain", QStringList{"plain", "everyone"})};
    // A flattened group, with ids in place of whole roles and members. The defaulted comparison is
    // what lets EXPECT_EQ compare vectors of it.
    struct Group {
        QString role;
        QStringList members;
        bool operator==(const Group&) const = default;
    };
    auto flat = [](const std::vector<MemberGroup>& groups) {
        std::vector<Group> out;
        for (const MemberGroup& g : groups) {
            // The group for members without a separate role carries no role, so "-" takes the
            // place of an id.
            Group flatGroup{g.role ? g.role->id : QString("-"), {}};
            for (const ServerMember& m : g.members) flatGroup.members.push_back(m.userId);
            out.push_back(flatGroup);
        }
        return out;
    };
    // "both" holds mods at 3 and admins at 8 and appears once, under admins. "mod" also holds
    // "plain" at 9, yet goes under mods. Groups run from the highest role down, and the one
    // without a role comes last.
    const std::vector<Group> expected{{"admins", {"both"}}, {"mods", {"mod"}}, {"-", {"none", "plain"}}};
    EXPECT_EQ(flat(groupMembersByRole(members, roles)), expected);
    const std::vector<Group> single{{"-", {"both", "none", "mod", "plain"}}};
    // When no role is shown separately, the members stay together in one group and keep their
    // original order.
    EXPECT_EQ(flat(groupMembersByRole(members, {ladderRole("plain", 9)})), single);
    EXPECT_TRUE(groupMembersByRole({}, roles).empty());
}

class RoleCacheTest : public sync::test::DatabaseLoopTest {};

TEST_F(RoleCacheTest, RolesReadBackWithoutBotIds) {
    openDatabase();
    Role a = ladderRole("a", 4, 0x1ABC9C);
    a.permissions = Permissions{Permission::kickMembers, Permission::connect};
    a.displaySeparately = true;
    a.botId = QString("bot-1");
    Role bare = ladderRole("bare", 1);
    Role everyone = ladderEveryone();
    everyone.mentionable = true;
    // Written out of order on purpose: the read has to return them by position, highest first, as
    // "a" at 4, "bare" at 1 and everyone at 0.
    runTask(writeCachedRoles(*db, "s1", {bare, a, everyone}));
    // A second server's roles must neither show up when s1 is read nor replace what s1 has stored.
    runTask(writeCachedRoles(*db, "s2", {ladderRole("other", 1)}));
    const auto read = runTask(readCachedRoles(*db, "s1"));
    // An assertion and not an expectation, because the checks below index read[0] to read[2].
    ASSERT_EQ(idsOfRoles(read), (QStringList{"a", "bare", "everyone"}));
    EXPECT_EQ(read[0].permissions, a.permissions);
    EXPECT_EQ(read[0].color, 0x1ABC9C);
    EXPECT_TRUE(read[0].displaySeparately);
    // The role was written with a bot id, but the cache doesn't give it back. Code that tells bot
    // roles apart by botId can't do so with roles read from here.
    EXPECT_FALSE(read[0].botId);
    EXPECT_TRUE(read[1].permissions.isEmpty());
    EXPECT_EQ(read[1].color, std::nullopt);
    EXPECT_TRUE(read[2].isEveryone);
    EXPECT_TRUE(read[2].mentionable);
    // Writing replaces the server's whole list, so "a" and "everyone" must be gone afterwards and
    // not merged with the new one.
    runTask(writeCachedRoles(*db, "s1", {bare}));
    EXPECT_EQ(idsOfRoles(runTask(readCachedRoles(*db, "s1"))), QStringList{"bare"});
}

}  // namespace
}  // namespace kavru::community
