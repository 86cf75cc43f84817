// The service's community rules that need no storage: effective
// permissions, the role ladder, reorder checks, invite codes, mentions and
// the bot key verifier (one vector shared with the app).
#include "bot_keys.h"
#include "ladder.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sodium.h>

using namespace kavru::devservice;

namespace {

const std::vector<LadderRole> kRoles = {
    {"everyone", 0, perm::EveryoneDefault, true},
    {"helper", 1, perm::ManageMessages, false},
    {"mod", 2, perm::KickMembers | perm::ManageRoles, false},
    {"admin", 3, perm::Administrator, false},
};

TEST(DevServiceCommunityRules, EffectivePermissionsInServerAndChannel) {
    using namespace perm;
    const ChannelOverrideRule hideForEveryone{"role", "everyone", 0, ViewChannel | SendMessages};
    const ChannelOverrideRule helpersSee{"role", "helper", ViewChannel, 0};
    const ChannelOverrideRule modsMute{"role", "mod", 0, SendMessages};
    const ChannelOverrideRule beaSends{"member", "bea", SendMessages, 0};
    const ChannelOverrideRule beaDeniedView{"member", "bea", 0, ViewChannel};
    const ChannelOverrideRule everyoneGetsManage{"role", "everyone", ManageChannels | Administrator, 0};
    struct Case {
        const char* what;
        Standing standing;
        std::vector<ChannelOverrideRule> overrides;
        uint32_t expected;
    };
    const Case cases[] = {
        {"no role: the everyone role", {false, {}}, {}, EveryoneDefault},
        {"held roles add up",
         {false, {"helper", "mod"}},
         {},
         EveryoneDefault | ManageMessages | KickMembers | ManageRoles},
        {"administrator holds all", {false, {"admin"}}, {hideForEveryone}, All},
        {"the owner holds all", {true, {}}, {hideForEveryone, beaDeniedView}, All},
        {"a role that no longer exists counts nothing", {false, {"gone"}}, {}, EveryoneDefault},
        {"hidden from everyone: nothing at all", {false, {}}, {hideForEveryone}, 0},
        {"a held role's allow wins over the everyone deny",
         {false, {"helper"}},
         {hideForEveryone, helpersSee},
         (EveryoneDefault & ~SendMessages) | ManageMessages},
        {"role deny, then the member's own allow",
         {false, {"mod"}},
         {modsMute, beaSends},
         EveryoneDefault | KickMembers | ManageRoles},
        {"allow and deny among held roles: allow wins",
         {false, {"helper", "mod"}},
         {modsMute, ChannelOverrideRule{"role", "helper", SendMessages, 0}},
         EveryoneDefault | ManageMessages | KickMembers | ManageRoles},
        {"the member's deny of view hides the channel", {false, {"helper"}}, {helpersSee, beaDeniedView}, 0},
        {"overrides never grant server-only bits", {false, {}}, {everyoneGetsManage}, EveryoneDefault | ManageChannels},
        {"an override for another member changes nothing",
         {false, {}},
         {ChannelOverrideRule{"member", "cid", 0, ViewChannel}},
         EveryoneDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(channelPermissions("bea", c.standing, kRoles, c.overrides), c.expected);
    }
    EXPECT_EQ(serverPermissions(Standing{false, {"mod"}}, kRoles), EveryoneDefault | KickMembers | ManageRoles);
    EXPECT_EQ(permissionsWire(ViewChannel | Administrator), Json::array({"administrator", "view_channel"}));
    EXPECT_EQ(permissionsFromWire(Json::array({"connect", "connect", "administrator"}), "p"), Connect | Administrator);
    for (const Json& bad : {Json::array({"fly"}), Json::array({7}), Json("connect"), Json::object()})
        EXPECT_THROW(permissionsFromWire(bad, "p"), ApiError) << bad.dump();
}

TEST(DevServiceCommunityRules, LadderEdges) {
    const Rank owner = rankOf(Standing{true, {"helper"}}, kRoles);
    const Rank mod = rankOf(Standing{false, {"helper", "mod"}}, kRoles);
    const Rank none = rankOf(Standing{false, {}}, kRoles);
    EXPECT_EQ(mod, (Rank{false, 2}));
    EXPECT_EQ(none, (Rank{false, 0}));
    struct Case {
        const char* what;
        Rank caller;
        int64_t rolePosition;
        bool touches;
    };
    const Case roles[] = {
        {"the owner touches the top role", owner, 3, true}, {"a role below the rank", mod, 1, true},
        {"a role at exactly the rank", mod, 2, false},      {"a role above the rank", mod, 3, false},
        {"no role: not even everyone", none, 0, false},     {"a rank of 1 touches everyone", Rank{false, 1}, 0, true},
    };
    for (const Case& c : roles) EXPECT_EQ(mayTouchRole(c.caller, c.rolePosition), c.touches) << c.what;
    EXPECT_TRUE(mayActOn(mod, Rank{false, 1}));
    EXPECT_FALSE(mayActOn(mod, Rank{false, 2})) << "an equal";
    EXPECT_FALSE(mayActOn(mod, owner)) << "upward to the owner";
    EXPECT_TRUE(mayActOn(owner, Rank{false, 3}));
    EXPECT_FALSE(mayActOn(owner, owner)) << "nobody acts on the owner";
}

TEST(DevServiceCommunityRules, ReordersMustBeCurrentAndStayBelowTheCaller) {
    const std::vector<std::string> current = {"admin", "mod", "helper"};
    struct Case {
        const char* what;
        std::vector<std::string> given;
        bool current;
    };
    const Case orders[] = {
        {"the same roles in another order", {"helper", "admin", "mod"}, true},
        {"one missing", {"admin", "mod"}, false},
        {"one repeated in place of another", {"admin", "mod", "mod"}, false},
        {"an unknown one", {"admin", "mod", "ghost"}, false},
        {"one more", {"admin", "mod", "helper", "ghost"}, false},
    };
    for (const Case& c : orders) EXPECT_EQ(isPermutationOf(current, c.given), c.current) << c.what;
    EXPECT_EQ(newRolePositions({"a", "b", "c"}),
              (std::vector<std::pair<std::string, int64_t>>{{"a", 3}, {"b", 2}, {"c", 1}}));
    // Roles at 3, 2, 1 (admin, mod, helper); the caller ranks at 2.
    const Rank caller{false, 2};
    EXPECT_TRUE(mayReorderRoles(caller, kRoles, {"admin", "mod", "helper"})) << "nothing moves";
    EXPECT_FALSE(mayReorderRoles(caller, kRoles, {"admin", "helper", "mod"})) << "the caller's own role moves down";
    EXPECT_FALSE(mayReorderRoles(caller, kRoles, {"helper", "admin", "mod"})) << "a role moves to the top";
    EXPECT_TRUE(mayReorderRoles(Rank{false, 3}, kRoles, {"admin", "helper", "mod"})) << "both below a rank of 3";
    EXPECT_TRUE(mayReorderRoles(Rank{true, 0}, kRoles, {"helper", "mod", "admin"}));
}

TEST(DevServiceCommunityRules, InviteCodesAndMentions) {
    ASSERT_GE(sodium_init(), 0);
    const std::string code = newInviteCode();
    ASSERT_EQ(code.size(), 8u);
    EXPECT_EQ(code[3], '-');
    EXPECT_EQ(canonicalInviteCode(code), code);
    struct Case {
        const char* typed;
        const char* canonical;
    };
    const Case codes[] = {
        {" abc-d3f o ", "ABC-D3F0"},
        {"ilo1234", "110-1234"},
        {"ABCD3F0", "ABC-D3F0"},
        {"ABU-D3F0", ""},
        {"ABC-D3F", ""},
        {"ABC-D3F00", ""},
    };
    for (const Case& c : codes) EXPECT_EQ(canonicalInviteCode(c.typed), c.canonical) << c.typed;
    EXPECT_TRUE(mentionsEveryone("hi @everyone"));
    EXPECT_TRUE(mentionsEveryone("@everyone, hi"));
    EXPECT_FALSE(mentionsEveryone("@everyones"));
    EXPECT_FALSE(mentionsEveryone("everyone"));
    EXPECT_EQ(mentionedRoleIds("<@&r1> and <@&r2> but not <@u1>, <@&> or <@&a b>"),
              (std::vector<std::string>{"r1", "r2"}));
}

TEST(DevServiceCommunityRules, BotKeyVerifierMatchesTheAppsVector) {
    ASSERT_GE(sodium_init(), 0);
    QFile file(QStringLiteral(KAVRU_BOT_KEY_VECTOR));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json vector = Json::parse(file.readAll().toStdString());
    const auto text = parseBotKeyText(vector["text"].get<std::string>());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->botId, "dddddddd-0000-4000-8000-000000000004");
    EXPECT_EQ(botKeyVerifier(text->key), vector["verifierBase64"]);
    for (const std::string& bad :
         {std::string("kavru-bot-v2:") + text->botId + ":HvhZhE8eQ9O7vVTGcWapEQUYOkPcwh9dI4zCJPbXrvA",
          std::string("kavru-bot-v1:not-a-uuid:HvhZhE8eQ9O7vVTGcWapEQUYOkPcwh9dI4zCJPbXrvA"),
          std::string("kavru-bot-v1:") + text->botId + ":short", std::string("kavru-bot-v1:") + text->botId})
        EXPECT_FALSE(parseBotKeyText(bad)) << bad;
}

}  // namespace
