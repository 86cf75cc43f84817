#pragma once

// The role ladder of a server: ranks, held roles, name colours, holder
// counts, role names, permission texts, the role palette and the grouping of
// members by role, plus the local copy of a server's roles. Everything but
// the role cache is a pure function.

#include "core/network/permissions.h"
#include "core/network/server_api.h"
#include "l10n/app_localizations.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::community {

// A member's standing: the highest position among the roles held (0 when
// none), or the owner's rank, which outranks every role and every member.
struct Rank {
    int64_t position = 0;
    bool isOwner = false;

    static Rank owner() { return Rank{0, true}; }
    bool operator==(const Rank&) const = default;
};

Rank rankOf(const std::optional<QStringList>& heldIds, bool isOwner, const std::vector<Role>& roles);
// The roles named by the ids, highest position first; unknown ids skipped.
std::vector<Role> heldRoles(const std::optional<QStringList>& heldIds, const std::vector<Role>& roles);
// The colour of the first coloured role of `held` (ordered as heldRoles).
std::optional<int64_t> nameColorValueOf(const std::vector<Role>& held);
// Every role's number of holders; the everyone role counts every member.
std::map<QString, int64_t> roleHolderCounts(const std::vector<ServerMember>& members, const std::vector<Role>& roles);

inline constexpr int kRoleNameMaxCodePoints = 32;
// None when the trimmed name may be used.
std::optional<QString> roleNameRefusal(const AppLocalizations& texts, const QString& name);
QString aboveRankLine(const AppLocalizations& texts);
QString holderCountLabel(const AppLocalizations& texts, int64_t count);

QString permissionLabel(const AppLocalizations& texts, Permission permission);
QString permissionDescription(const AppLocalizations& texts, Permission permission);

// The colours offered for roles, in order.
inline constexpr std::array<int64_t, 12> kRolePalette{0x5865F2, 0x7B6CF6, 0x9B59B6, 0xE91E63, 0xED4245, 0xE67E22,
                                                      0xF1C40F, 0x57F287, 0x1ABC9C, 0x3498DB, 0x95A5A6, 0x4F545C};
// The least used palette colour among `colors`; ties go to the lowest index.
int64_t nextRoleColor(const std::vector<std::optional<int64_t>>& colors);

// Whether a member of `rank` may edit, move, delete or hand out `role`.
bool mayTouch(const Rank& rank, const Role& role);
// The roles, in list order, that a member of `rank` may hand out: never the
// everyone role nor a bot's role.
std::vector<Role> assignableRoles(const std::vector<Role>& roles, const Rank& rank);

// One heading of the member list: a role shown separately, or none for the
// members left over.
struct MemberGroup {
    std::optional<Role> role;
    std::vector<ServerMember> members;
};
std::vector<MemberGroup> groupMembersByRole(const std::vector<ServerMember>& members, const std::vector<Role>& roles);

// The local copy of a server's roles; roles read from it carry no bot id.
QCoro::Task<std::vector<Role>> readCachedRoles(storage::AppDatabase& db, QString serverId);
QCoro::Task<void> writeCachedRoles(storage::AppDatabase& db, QString serverId, std::vector<Role> roles);

}  // namespace kavru::community
