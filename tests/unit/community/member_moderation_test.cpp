/*
 * Checks which moderation verbs are offered on a member, in what order and with which wording,
 * using hand-built members and permission sets. Card, voice and bulk verbs each have a table of
 * cases whose expected list is compared whole, so an extra, missing or reordered verb fails its
 * case. The card builder takes ready-made voice verbs as input and places them among its own,
 * while the rules for voice verbs are checked separately. For several members at once, the
 * selectable ids and the verbs for a selection are worked out from the same permissions and member
 * list.
 */
#include "core/community/member_moderation.h"

#include <gtest/gtest.h>

namespace kavru::community {
namespace {

ServerMember moderationMember(const char* id, ServerRole role = ServerRole::member, bool bot = false) {
    ServerMember m;
    m.userId = QString::fromUtf8(id);
    m.role = role;
    m.isBot = bot;
    return m;
}

// Adds "!" to the label of a destructive verb, so one list comparison checks wording, order and
// the destructive flag together: a destructive "Kick" becomes "Kick!".
QStringList moderationLabels(const std::vector<MemberVerb>& verbs) {
    QStringList labels;
    for (const MemberVerb& v : verbs) labels.push_back(v.label + (v.destructive ? "!" : ""));
    return labels;
}

const AppLocalizations& moderationEn() {
    return lookupAppLocalizations(u"en");
}

TEST(MemberModeration, CardVerbsInOrder) {
    const Permissions all{Permission::manageRoles, Permission::kickMembers, Permission::banMembers};
    const Permissions manageServer{Permission::manageServer};
    const ServerMember person = moderationMember("p");
    const ServerMember bot = moderationMember("b", ServerRole::member, true);
    const ServerMember owner = moderationMember("o", ServerRole::owner);
    // Built by hand so the card cases don't depend on voiceModerationVerbs. The card passes it
    // through without judging it: a member looking at the owner still gets "Disconnect!" although
    // nothing else is offered.
    const std::vector<MemberVerb> voice{MemberVerb{MemberVerbKind::disconnect, "Disconnect", true, "v"}};
    struct Case {
        const char* name;
        MemberVerbFacts facts;
        std::vector<MemberVerb> voice;
        QStringList labels;
    };
    // The facts are, in order, the viewer's role, whether the card is the viewer's own, the member
    // shown, the viewer's permissions, and a flag for being in voice that takes "Leave server" off
    // an own card. When an owner looks at a person, role and ownership verbs come first, then the
    // voice verbs passed in, then kick and ban. A bot gets no transfer verb, and its kick reads
    // "Remove from server". Manage server alone is enough to remove a bot but offers nothing on a
    // person.
    const Case cases[] = {
        {"own card", {ServerRole::member, true, person, all}, {}, {"Leave server!"}},
        {"own card in voice", {ServerRole::member, true, person, all, true}, {}, {}},
        {"owner's own card", {ServerRole::owner, true, owner, all}, {}, {}},
        {"owner on a person",
         {ServerRole::owner, false, person, all},
         voice,
         {"Roles…", "Transfer ownership…", "Disconnect!", "Kick!", "Ban!"}},
        {"owner on a bot", {ServerRole::owner, false, bot, all}, {}, {"Roles…", "Remove from server!", "Ban!"}},
        {"moderator on the owner", {ServerRole::member, false, owner, all}, voice, {"Disconnect!"}},
        {"member without permissions", {ServerRole::member, false, person, std::nullopt}, {}, {}},
        {"manage server on a person", {ServerRole::member, false, person, manageServer}, {}, {}},
        {"manage server on a bot", {ServerRole::member, false, bot, manageServer}, {}, {"Remove from server!"}},
        {"kick only", {ServerRole::member, false, person, Permissions{Permission::kickMembers}}, {}, {"Kick!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(moderationLabels(memberActions(moderationEn(), c.facts, c.voice)), c.labels);
    }
    // With no voice verbs passed in, the ownership verb is followed directly by kick and ban, and
    // the Turkish labels must keep the same order and destructive marks.
    const auto tr = memberActions(lookupAppLocalizations(u"tr"), {ServerRole::owner, false, person, all}, {});
    EXPECT_EQ(moderationLabels(tr), (QStringList{QString::fromUtf8("Roller…"), QString::fromUtf8("Sahipliği devret…"),
                                                 QString::fromUtf8("Sunucudan at!"), QString::fromUtf8("Yasakla!")}));
}

TEST(MemberModeration, VoiceVerbsFollowTheLadder) {
    const Permissions both{Permission::muteMembers, Permission::moveMembers};
    struct Case {
        const char* name;
        VoiceVerbFacts facts;
        QStringList labels;
    };
    // The target must rank strictly below the viewer: 4 against 4 gives nothing, 4 against 3 does.
    // The owner rank beats 90, and 90 doesn't beat the owner. The last three facts are whether the
    // target is in voice, is already muted, and whether there is a directory to move within; a row
    // that leaves out the directory gets no "Move to…". With only muteMembers "Disconnect" goes
    // too, so that verb rests on moveMembers.
    const Case cases[] = {
        {"equal positions", {Rank{4, false}, false, both, Rank{4, false}, true}, {}},
        {"one lower",
         {Rank{4, false}, false, both, Rank{3, false}, true, false, true},
         {"Server mute", "Move to…", "Disconnect!"}},
        {"muted, no directory",
         {Rank{4, false}, false, both, Rank{3, false}, true, true, false},
         {"Server unmute", "Disconnect!"}},
        {"not in voice", {Rank{4, false}, false, both, Rank{3, false}, false}, {}},
        {"own card", {Rank::owner(), true, both, Rank::owner(), true}, {}},
        {"owner on anyone", {Rank::owner(), false, both, Rank{90, false}, true}, {"Server mute", "Disconnect!"}},
        {"never on the owner", {Rank{90, false}, false, both, Rank::owner(), true}, {}},
        {"mute only",
         {Rank{4, false}, false, Permissions{Permission::muteMembers}, Rank{0, false}, true},
         {"Server mute"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(moderationLabels(voiceModerationVerbs(moderationEn(), c.facts)), c.labels);
    }
}

TEST(MemberModeration, TransferQuestionBothLanguages) {
    // The message names the new owner while nameToType carries the server's name, so mixing up the
    // two arguments fails here.
    const auto en = transferQuestion(moderationEn(), "Bob", "Kavru Lab");
    EXPECT_EQ(en.title, "Transfer ownership");
    EXPECT_EQ(en.message, "Make Bob the owner? You become an ordinary member, immediately and without asking them.");
    EXPECT_EQ(en.confirm, "Transfer");
    EXPECT_EQ(en.nameToType, "Kavru Lab");
    const auto tr = transferQuestion(lookupAppLocalizations(u"tr"), "Bob", "Kavru Lab");
    EXPECT_EQ(tr.message,
              QString::fromUtf8("Bob sahip yapılsın mı? Sen hemen, ona sorulmadan sıradan bir üye olursun."));
    EXPECT_EQ(tr.confirm, QString::fromUtf8("Devret"));
}

TEST(MemberModeration, SelectionAndBulkVerbs) {
    ServerMembersState state;
    state.selfUserId = "me";
    // The order of this list matters, because selectable ids and verb targets are expected in
    // member order, not in the order they were selected.
    state.members = {moderationMember("me"), moderationMember("o", ServerRole::owner), moderationMember("p1"),
                     moderationMember("b1", ServerRole::member, true), moderationMember("p2")};
    const Permissions kick{Permission::kickMembers};
    const Permissions ban{Permission::banMembers};
    const Permissions manageServer{Permission::manageServer};
    struct Case {
        const char* name;
        std::optional<Permissions> permissions;
        QStringList selected;
        QStringList selectable;
        QStringList verbs;  // key: title
    };
    // A selection is judged whole: under manage server, b1 together with p1 gives no verb at all,
    // not a kick of b1 alone. The title counts the selected members, with a singular form for one.
    const Case cases[] = {
        {"kick only", kick, {"p2", "p1"}, {"p1", "b1", "p2"}, {"bulk-kick: Kick 2 members?"}},
        {"ban only", ban, {"p1"}, {"p1", "b1", "p2"}, {"bulk-ban: Ban 1 member?"}},
        {"both",
         Permissions{Permission::kickMembers, Permission::banMembers},
         {"p1", "b1", "p2"},
         {"p1", "b1", "p2"},
         {"bulk-kick: Kick 3 members?", "bulk-ban: Ban 3 members?"}},
        {"manage server: bots only", manageServer, {"b1"}, {"b1"}, {"bulk-kick: Kick 1 member?"}},
        {"manage server with a person", manageServer, {"b1", "p1"}, {"b1"}, {}},
        {"self and owner never",
         Permissions{Permission::kickMembers, Permission::banMembers},
         {"me", "o"},
         {"p1", "b1", "p2"},
         {}},
        {"nothing selected", kick, {}, {"p1", "b1", "p2"}, {}},
        {"no permissions", std::nullopt, {"p1"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selectableMemberIds(c.permissions, state.members, state.selfUserId), c.selectable);
        QStringList verbs;
        for (const BulkVerb& v : bulkMemberVerbs(moderationEn(), c.permissions, c.selected, state, "Lab"))
            verbs.push_back(v.key + ": " + v.title);
        EXPECT_EQ(verbs, c.verbs);
    }
    // Selected as p2, p1, b1, but the targets must come out as p1, b1, p2, the order of
    // state.members.
    const auto both =
        bulkMemberVerbs(lookupAppLocalizations(u"tr"), Permissions{Permission::kickMembers, Permission::banMembers},
                        {"p2", "p1", "b1"}, state, "Lab");
    // Stops the test here if a verb is missing, since the lines below index both[0] and both[1].
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].targets, (QStringList{"p1", "b1", "p2"}));
    EXPECT_EQ(both[0].title, QString::fromUtf8("3 üye atılsın mı?"));
    EXPECT_EQ(both[0].message, QString::fromUtf8("Bu üyeler Lab sunucusundan çıkarılacak."));
    EXPECT_EQ(both[1].message, QString::fromUtf8("Bu üyeler Lab sunucusundan çıkarılacak ve yeniden katılamayacak."));
    const auto en = bulkMemberVerbs(moderationEn(), Permissions{Permission::kickMembers, Permission::banMembers},
                                    {"p1"}, state, "Lab");
    EXPECT_EQ(en[0].message, "They will be removed from Lab.");
    EXPECT_EQ(en[1].message, "They will be removed from Lab and can't rejoin.");
}

}  // namespace
}  // namespace kavru::community
