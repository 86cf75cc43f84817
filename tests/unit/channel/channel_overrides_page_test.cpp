/*
 * Pins down two lists of the overrides page: the targets that already have an exception, and those
 * one may still be added for. One helper builds a fixed state of roles, members and exceptions,
 * and the rank of the person looking is its sole variable. The tests pass that state to the page's
 * list functions and compare just the target ids, in order.
 */
#include "features/channel/channel_overrides_page.h"

#include <gtest/gtest.h>

namespace kavru::channel {
namespace {

Role overridesTestRole(const char* id, int64_t position, bool everyone = false) {
    Role role;
    role.id = QString::fromUtf8(id);
    role.name = role.id;
    role.position = position;
    role.isEveryone = everyone;
    return role;
}

ServerMember overridesTestMember(const char* id, QStringList roles, bool owner = false) {
    ServerMember member;
    member.userId = QString::fromUtf8(id);
    member.roleIds = std::move(roles);
    member.role = owner ? ServerRole::owner : ServerRole::member;
    return member;
}

QStringList overridesTestIds(const std::vector<community::OverrideTargetRow>& rows) {
    QStringList ids;
    for (const auto& row : rows) ids << row.targetId;
    return ids;
}

// Roles of positions 1, 2, 3 and 5 after the everyone role; members owning
// the server or holding a role of position 2 or 5; exceptions for the role
// of position 5, a member and someone who left.
community::ChannelOverridesState overridesTestState(community::Rank rank) {
    community::ChannelOverridesState state;
    state.status = community::ChannelOverridesStatus::ready;
    // The everyone role stands last here but first in the expected targets, so their order cannot
    // come from copying this vector.
    state.roles = {overridesTestRole("r1", 1), overridesTestRole("r5", 5), overridesTestRole("r2", 2),
                   overridesTestRole("r3", 3), overridesTestRole("everyone", 0, true)};
    state.members = {overridesTestMember("owner", {}, true), overridesTestMember("low", {"r2"}),
                     overridesTestMember("high", {"r5"}), overridesTestMember("plain", {})};
    state.overrides = {ChannelOverride{OverrideTarget::member, "plain", {}, {}},
                       ChannelOverride{OverrideTarget::role, "r5", {}, {}},
                       ChannelOverride{OverrideTarget::member, "left", {}, {}},
                       ChannelOverride{OverrideTarget::role, "everyone", {}, {}}};
    state.rank = rank;
    return state;
}

TEST(ChannelOverridesTargetsTest, ListedRolesFirstInEditorOrderThenMembersAndNobodyWhoLeft) {
    // The role r5 is listed although it outranks 3, while "left" matches no entry in members and
    // drops out.
    EXPECT_EQ(overridesTestIds(overrideTargets(overridesTestState(community::Rank{3, false}))),
              QStringList({"everyone", "r5", "plain"}));
}

TEST(ChannelOverridesTargetsTest, TheTargetsAnExceptionCanBeAddedFor) {
    struct Case {
        const char* who;
        community::Rank rank;
        QStringList addable;
    };
    // Everyone, r5 and plain already have exceptions, so even the owner is not offered them. For
    // others a target must rank strictly below them: at rank 3, r3 is level and left out, and low
    // passes with its role of position 2.
    const Case cases[] = {
        {"the owner", community::Rank::owner(), {"r1", "r2", "r3", "owner", "low", "high"}},
        {"a member ranked 3", community::Rank{3, false}, {"r1", "r2", "low"}},
        {"a member without roles", community::Rank{0, false}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(overridesTestIds(addableTargets(overridesTestState(c.rank))), c.addable) << c.who;
}

}  // namespace
}  // namespace kavru::channel
