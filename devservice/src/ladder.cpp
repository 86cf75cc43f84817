/*
 * Computes permissions, ranks and invite codes for a server from values passed in, without
 * touching storage. Permission masks start from the roles in serverPermissions and are narrowed or
 * widened per channel in channelPermissions. Rank decisions start from rankOf, whose result feeds
 * mayTouchRole and mayActOn, and mayReorderRoles applies the same rule to each moved role. The
 * text helpers at the end parse names, codes and mentions. Nothing is shared between calls except
 * constant tables.
 */
#include "ladder.h"

#include <QList>
#include <QString>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

namespace kavru::devservice {

namespace {

// The index is the bit number: "view_channel" at index 7 is perm::ViewChannel, 1u << 7. A new
// permission needs the same place here and in the enum, plus a larger array size and perm::All.
constexpr std::array<std::string_view, 15> kPermissionNames = {
    "administrator", "manage_server",    "manage_channels", "manage_roles",  "kick_members",
    "ban_members",   "manage_messages",  "view_channel",    "send_messages", "attach_files",
    "add_reactions", "mention_everyone", "connect",         "mute_members",  "move_members"};

// 32 symbols: the digits and the letters without I, L, O and U. canonicalInviteCode maps I, L and
// O to digits, but refuses U.
constexpr std::string_view kInviteAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

uint32_t applyOverride(uint32_t mask, uint32_t allow, uint32_t deny) {
    // Deny clears first and allow sets after, so a bit in both ends up set. Bits outside
    // ChannelBits are ignored, so an override can't grant ManageServer, for example.
    return (mask & ~(deny & perm::ChannelBits)) | (allow & perm::ChannelBits);
}

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

}  // namespace

Json permissionsWire(uint32_t mask) {
    Json out = Json::array();
    for (size_t i = 0; i < kPermissionNames.size(); ++i)
        if (mask & (1u << i)) out.push_back(std::string(kPermissionNames[i]));
    return out;
}

uint32_t permissionBit(std::string_view wireName) {
    for (size_t i = 0; i < kPermissionNames.size(); ++i)
        if (kPermissionNames[i] == wireName) return 1u << i;
    return 0;
}

uint32_t permissionsFromWire(const Json& value, const char* field) {
    if (!value.is_array()) throw validationError(field, "must be a list of permission names");
    uint32_t mask = 0;
    for (const Json& item : value) {
        const uint32_t bit = item.is_string() ? permissionBit(item.get_ref<const std::string&>()) : 0;
        // Zero serves as "unknown", which works because a real permission has a nonzero bit.
        // Repeated names merge, and an empty list gives 0.
        if (!bit) throw validationError(field, "names a permission this service does not know");
        mask |= bit;
    }
    return mask;
}

Rank rankOf(const Standing& standing, const std::vector<LadderRole>& roles) {
    // The owner's position is 0, the same as a member without roles, so comparisons must look at
    // the owner flag before the position.
    if (standing.owner) return Rank{true, 0};
    Rank rank;
    for (const LadderRole& r : roles) {
        if (r.everyone) continue;
        if (std::find(standing.roleIds.begin(), standing.roleIds.end(), r.id) != standing.roleIds.end())
            rank.position = std::max(rank.position, r.position);
    }
    return rank;
}

bool mayTouchRole(const Rank& caller, int64_t rolePosition) {
    return caller.owner || rolePosition < caller.position;
}

bool mayActOn(const Rank& caller, const Rank& target) {
    // Must come first: the owner's position of 0 would otherwise rank below other members. It also
    // stops the owner from acting on themselves.
    if (target.owner) return false;
    // Strictly lower, so two members whose highest role is at position 4 can't act on each other.
    return caller.owner || target.position < caller.position;
}

uint32_t serverPermissions(const Standing& standing, const std::vector<LadderRole>& roles) {
    if (standing.owner) return perm::All;
    uint32_t mask = 0;
    for (const LadderRole& r : roles) {
        if (r.everyone || std::find(standing.roleIds.begin(), standing.roleIds.end(), r.id) != standing.roleIds.end())
            mask |= r.permissions;
    }
    // Administrator from any held role, or from everyone, widens to the full mask.
    // channelPermissions relies on this and skips overrides for it.
    return (mask & perm::Administrator) ? perm::All : mask;
}

uint32_t channelPermissions(const std::string& userId, const Standing& standing, const std::vector<LadderRole>& roles,
                            const std::vector<ChannelOverrideRule>& overrides) {
    uint32_t mask = serverPermissions(standing, roles);
    if (mask & perm::Administrator) return perm::All;
    std::string everyoneId;
    for (const LadderRole& r : roles)
        if (r.everyone) everyoneId = r.id;
    const ChannelOverrideRule* member = nullptr;
    uint32_t roleAllow = 0, roleDeny = 0;
    for (const ChannelOverrideRule& o : overrides) {
        if (o.targetKind == "member") {
            // Only remembered here, because the member's own override must be applied last to win
            // over the roles.
            if (o.targetId == userId) member = &o;
        } else if (o.targetId == everyoneId) {
            mask = applyOverride(mask, o.allow, o.deny);
        } else if (std::find(standing.roleIds.begin(), standing.roleIds.end(), o.targetId) != standing.roleIds.end()) {
            // Collected rather than applied one by one, so stored order doesn't matter. If one
            // held role denies send_messages and another allows it, the allow wins.
            roleAllow |= o.allow;
            roleDeny |= o.deny;
        }
    }
    // The everyone override was applied above, whatever the stored order;
    // the held roles' overrides count together.
    mask = applyOverride(mask, roleAllow, roleDeny);
    if (member) mask = applyOverride(mask, member->allow, member->deny);
    // Tested after all overrides, so a member override that allows view_channel can reopen a
    // channel hidden from everyone.
    if (!(mask & perm::ViewChannel)) return 0;
    return mask;
}

bool isPermutationOf(const std::vector<std::string>& current, const std::vector<std::string>& given) {
    if (current.size() != given.size()) return false;
    std::set<std::string> a(current.begin(), current.end());
    std::set<std::string> b(given.begin(), given.end());
    // The set size catches duplicates: for current {a, b} and given {a, a} the lengths match, but
    // the set has one element.
    return b.size() == given.size() && a == b;
}

std::vector<std::pair<std::string, int64_t>> newRolePositions(const std::vector<std::string>& topFirst) {
    std::vector<std::pair<std::string, int64_t>> out;
    // Three ids get 3, 2, 1, so position 0 is not handed out.
    int64_t position = static_cast<int64_t>(topFirst.size());
    for (const std::string& id : topFirst) out.emplace_back(id, position--);
    return out;
}

bool mayReorderRoles(const Rank& caller, const std::vector<LadderRole>& roles,
                     const std::vector<std::string>& topFirst) {
    if (caller.owner) return true;
    for (const auto& [id, position] : newRolePositions(topFirst)) {
        auto it =
            std::find_if(roles.begin(), roles.end(), [&roleId = id](const LadderRole& r) { return r.id == roleId; });
        // Roles that keep their place are not judged, so a caller may send the full list including
        // roles above them. Ids not found in `roles` are passed over too; isPermutationOf is the
        // check that rejects those.
        if (it == roles.end() || it->position == position) continue;
        // Both ends must be below the caller. With A at 3, B at 2 and C at 1, swapping B and C
        // passes for a caller at 3 but fails for one at 2, because B starts at 2.
        if (!mayTouchRole(caller, it->position) || !mayTouchRole(caller, position)) return false;
    }
    return true;
}

std::string newInviteCode() {
    std::string code;
    for (int i = 0; i < 7; ++i) {
        if (i == 3) code += '-';
        // randombytes_uniform draws each symbol evenly from libsodium's random source.
        code += kInviteAlphabet[randombytes_uniform(static_cast<uint32_t>(kInviteAlphabet.size()))];
    }
    return code;
}

std::string canonicalInviteCode(std::string_view text) {
    std::string bare;
    for (char c : text) {
        // Spaces and dashes are dropped wherever they stand, and the dash is put back at the end:
        // "abc d3fo" becomes "ABC-D3F0".
        if (std::isspace(static_cast<unsigned char>(c)) || c == '-') continue;
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c == 'I' || c == 'L') c = '1';
        if (c == 'O') c = '0';
        if (kInviteAlphabet.find(c) == std::string_view::npos) return {};
        bare += c;
    }
    if (bare.size() != 7) return {};
    return bare.substr(0, 3) + "-" + bare.substr(3);
}

bool mentionsEveryone(std::string_view text) {
    constexpr std::string_view word = "@everyone";
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        // "@everyone!" counts and "@everyones" does not; after a failed match the search goes on,
        // so a later mention is still found.
        if (end == text.size() || !isWordChar(text[end])) return true;
    }
    return false;
}

std::vector<std::string> mentionedRoleIds(std::string_view text) {
    std::vector<std::string> ids;
    for (size_t at = text.find("<@&"); at != std::string_view::npos; at = text.find("<@&", at + 1)) {
        size_t end = at + 3;
        // Stopping at '<' keeps an unclosed token from swallowing the next: "<@&a<@&b>" yields
        // only "b". Empty tokens are dropped and repeated ids are kept.
        while (end < text.size() && text[end] != '>' && text[end] != '<' &&
               !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        if (end < text.size() && text[end] == '>' && end > at + 3) ids.emplace_back(text.substr(at + 3, end - at - 3));
    }
    return ids;
}

// A server or channel name: 1 to `maxChars` characters once trimmed.
std::string readName(const Json& body, const char* field, int maxChars, const char* code) {
    const std::string raw = reqString(body, field, 4096);
    const QString name = QString::fromStdString(raw).trimmed();
    // Characters are code points: a letter outside the basic plane counts once.
    if (name.isEmpty() || name.toUcs4().size() > maxChars)
        throw ApiError(400, code, "names must be 1 to " + std::to_string(maxChars) + " characters");
    // Runs on the trimmed name, so a trailing newline is accepted and removed while a tab inside
    // is refused.
    for (QChar ch : name)
        if (ch.category() == QChar::Other_Control) throw ApiError(400, code, "names must not hold control characters");
    return name.toStdString();
}

}  // namespace kavru::devservice
