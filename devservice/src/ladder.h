// The rules of a community server that need no storage: permission bits and
// their wire names, effective permissions of a member in a server and in a
// channel, the role ladder, and the checks of a new order.
#pragma once

#include "common.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavru::devservice {

namespace perm {
enum : uint32_t {
    Administrator = 1u << 0,
    ManageServer = 1u << 1,
    ManageChannels = 1u << 2,
    ManageRoles = 1u << 3,
    KickMembers = 1u << 4,
    BanMembers = 1u << 5,
    ManageMessages = 1u << 6,
    ViewChannel = 1u << 7,
    SendMessages = 1u << 8,
    AttachFiles = 1u << 9,
    AddReactions = 1u << 10,
    MentionEveryone = 1u << 11,
    Connect = 1u << 12,
    MuteMembers = 1u << 13,
    MoveMembers = 1u << 14,
};
inline constexpr uint32_t All = (1u << 15) - 1;
// The permissions a channel override may allow or deny.
inline constexpr uint32_t ChannelBits = ManageChannels | ManageMessages | ViewChannel | SendMessages | AttachFiles |
                                        AddReactions | MentionEveryone | Connect | MuteMembers | MoveMembers;
// What the everyone role of a new server holds.
inline constexpr uint32_t EveryoneDefault = ViewChannel | SendMessages | AttachFiles | AddReactions | Connect;
}  // namespace perm

// Wire names in their fixed order.
Json permissionsWire(uint32_t mask);
// Reads a list of wire names; VALIDATION_FAILED naming `field` for anything
// else (a non-list, a non-string, an unknown name).
uint32_t permissionsFromWire(const Json& value, const char* field);
// The bit of one wire name, 0 when it names none.
uint32_t permissionBit(std::string_view wireName);

struct LadderRole {
    std::string id;
    int64_t position = 0;
    uint32_t permissions = 0;
    bool everyone = false;
};

struct ChannelOverrideRule {
    std::string targetKind;  // "role" or "member"
    std::string targetId;
    uint32_t allow = 0;
    uint32_t deny = 0;
};

// A member's place in a server: owner or not, and the ids of the roles held
// (the everyone role is held implicitly).
struct Standing {
    bool owner = false;
    std::vector<std::string> roleIds;
};

struct Rank {
    bool owner = false;
    int64_t position = 0;
    bool operator==(const Rank&) const = default;
};

// The owner stands above every role; anyone else at the highest position
// among the held roles that exist (0 with none).
Rank rankOf(const Standing& standing, const std::vector<LadderRole>& roles);
// A role may be touched (edited, moved, deleted, handed out, overridden) by
// the owner, or by a rank strictly above the role's position.
bool mayTouchRole(const Rank& caller, int64_t rolePosition);
// A member may be acted on (kicked, banned, moderated, overridden) by the
// owner, or by a rank strictly above the member's; never the owner.
bool mayActOn(const Rank& caller, const Rank& target);

// Owner or administrator: everything. Otherwise the everyone role's
// permissions joined with those of the held roles.
uint32_t serverPermissions(const Standing& standing, const std::vector<LadderRole>& roles);
// In one channel: the server permissions, then the everyone override, then
// the held roles' overrides together, then the member's own override, each
// denying before allowing. Without view_channel the channel is hidden and
// nothing is permitted. Owner and administrator keep everything.
uint32_t channelPermissions(const std::string& userId, const Standing& standing, const std::vector<LadderRole>& roles,
                            const std::vector<ChannelOverrideRule>& overrides);

// A new order must name every current id exactly once.
bool isPermutationOf(const std::vector<std::string>& current, const std::vector<std::string>& given);

// A role reorder (ids top first, the everyone role not among them) that the
// caller may make: every role whose position changes lies strictly below the
// caller's rank before and after. Returns the new position of each given id
// (top first: n down to 1).
std::vector<std::pair<std::string, int64_t>> newRolePositions(const std::vector<std::string>& topFirst);
bool mayReorderRoles(const Rank& caller, const std::vector<LadderRole>& roles,
                     const std::vector<std::string>& topFirst);

// Server invite codes: 7 characters of the invite alphabet, shown as
// "ABC-D3F0"; canonical() gives that form or "" for a text that is no code.
std::string newInviteCode();
std::string canonicalInviteCode(std::string_view text);

// A name of a server, channel or role: 1 to `maxChars` characters once
// trimmed, without control characters; else `code` (400). Returns it trimmed.
std::string readName(const Json& body, const char* field, int maxChars, const char* code);

// Mentions in a channel text: "@everyone" as a whole word, and the role ids
// of "<@&id>" tokens.
bool mentionsEveryone(std::string_view text);
std::vector<std::string> mentionedRoleIds(std::string_view text);

}  // namespace kavru::devservice
