/*
 * Works out rank, name colour, holder counts and member groups from a server's roles and the role
 * ids a member holds, and stores the roles in the local database. Standing is decided by a role's
 * position, where a higher number ranks higher; rankOf() reduces a member to the highest one and
 * mayTouch() compares against it. heldRoles() puts a member's roles highest first, and
 * nameColorValueOf() and groupMembersByRole() depend on that order because they take the first
 * role that fits. Role ids that match no known role are skipped throughout.
 */
#include "core/community/role_ladder.h"

#include "core/storage/app_database.h"
#include "core/storage/queries.h"

#include <algorithm>
#include <utility>

namespace kavru::community {

namespace {

// permissionLabel() and permissionDescription() index the table below with the Permission value
// itself, so an entry out of place would give one permission the text of another.
struct PermissionText {
    TextPair label;
    TextPair description;
};

// In the order of Permission.
constexpr PermissionText kLadderPermissionTexts[kPermissionCount] = {
    {{"Administrator", "Yönetici"},
     {"Every permission below, in every channel. Give it out sparingly.",
      "Aşağıdaki tüm izinler, her kanalda. Dikkatli ver."}},
    {{"Manage Server", "Sunucuyu yönet"},
     {"Rename the server, change its picture, regenerate the invite code.",
      "Sunucuyu yeniden adlandırma, resmini değiştirme, davet kodunu yeniden oluşturma."}},
    {{"Manage Channels", "Kanalları yönet"},
     {"Create, rename, delete and reorder channels, and set their exceptions.",
      "Kanal oluşturma, yeniden adlandırma, silme ve sıralama; kanal istisnalarını ayarlama."}},
    {{"Manage Roles", "Rolleri yönet"},
     {"Create, edit, delete and reorder roles, and hand them out.",
      "Rol oluşturma, düzenleme, silme ve sıralama; rolleri üyelere verme."}},
    {{"Kick Members", "Üyeleri at"}, {"Remove a member from the server.", "Bir üyeyi sunucudan çıkarma."}},
    {{"Ban Members", "Üyeleri yasakla"},
     {"Ban and unban members, and read the ban list.",
      "Üyeleri yasaklama ve yasaklarını kaldırma; yasak listesini görme."}},
    {{"Manage Messages", "Mesajları yönet"}, {"Delete anybody else's message.", "Başkalarının mesajlarını silme."}},
    {{"View Channel", "Kanalı görüntüle"}, {"See a channel at all.", "Bir kanalı görebilme."}},
    {{"Send Messages", "Mesaj gönder"}, {"Post and forward messages.", "Mesaj gönderme ve iletme."}},
    {{"Attach Files", "Dosya ekle"}, {"Send photos, videos and files.", "Fotoğraf, video ve dosya gönderme."}},
    {{"Add Reactions", "Tepki ekle"},
     {"Put emoji under messages. Taking your own back needs nothing.",
      "Mesajların altına emoji koyma. Kendi tepkini geri almak için bir şey gerekmez."}},
    {{"Mention Everyone", "Herkesten bahset"},
     {"Use @everyone, and mention roles that are not mentionable.",
      "@everyone kullanma ve bahsedilemez rollerden bahsetme."}},
    {{"Connect", "Bağlan"}, {"Join voice channels.", "Ses kanallarına katılma."}},
    {{"Mute Members", "Üyeleri sustur"},
     {"Silence a member for everyone in a voice channel, and lift it again.",
      "Bir üyeyi ses kanalında herkes için susturma ve susturmayı kaldırma."}},
    {{"Move Members", "Üyeleri taşı"},
     {"Disconnect a member from voice, or move them to another voice channel.",
      "Bir üyenin ses bağlantısını kesme ya da onu başka bir ses kanalına taşıma."}},
};

constexpr TextPair kRoleNameEmpty{"Give the role a name.", "Role bir ad ver."};
// The 32 is written out in both languages and does not follow kRoleNameMaxCodePoints, so the two
// have to be changed together.
constexpr TextPair kRoleNameTooLong{"Role names are at most 32 characters.",
                                    "Rol adları en fazla 32 karakter olabilir."};
constexpr TextPair kRoleNameEveryone{"“everyone” is taken by the role every member holds.",
                                     "“everyone” adı, her üyenin sahip olduğu role ait."};
constexpr TextPair kAboveRank{"This role sits at or above your own, so it's read-only.",
                              "Bu rol senin rolünle aynı seviyede ya da daha üstte, bu yüzden salt okunur."};
constexpr TextPair kNoHolders{"No members", "Üye yok"};
constexpr CountedTextPair kHolders{{"1 member", "%1 members"}, {"1 üye", "%1 üye"}};

// QString counts UTF-16 units, which would charge an emoji outside the basic plane twice. Here a
// surrogate pair counts once, so a letter and such an emoji are 3 units but 2 code points. A
// surrogate without its partner counts as one.
int64_t codePointCountOf(const QString& text) {
    int64_t count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

}  // namespace

// The owner outranks everyone without any role being looked at. Others get the highest position
// they hold: roles at 2 and 5 give 5. Without ids, or with unknown ones alone, the rank stays at
// 0.
Rank rankOf(const std::optional<QStringList>& heldIds, bool isOwner, const std::vector<Role>& roles) {
    if (isOwner) return Rank::owner();
    int64_t position = 0;
    if (heldIds) {
        for (const QString& id : *heldIds) {
            const auto it = std::find_if(roles.begin(), roles.end(), [&](const Role& r) { return r.id == id; });
            if (it != roles.end()) position = std::max(position, it->position);
        }
    }
    return Rank{position, false};
}

std::vector<Role> heldRoles(const std::optional<QStringList>& heldIds, const std::vector<Role>& roles) {
    std::vector<Role> held;
    if (!heldIds) return held;
    for (const QString& id : *heldIds) {
        const auto it = std::find_if(roles.begin(), roles.end(), [&](const Role& r) { return r.id == id; });
        if (it != roles.end()) held.push_back(*it);
    }
    // Stable, so roles at the same position stay in the order of the held ids.
    std::stable_sort(held.begin(), held.end(), [](const Role& a, const Role& b) { return a.position > b.position; });
    return held;
}

// Expects the roles highest first, as heldRoles() gives them. An uncoloured role is passed over:
// with no colour at position 5 and one at position 3, the name takes the colour from 3.
std::optional<int64_t> nameColorValueOf(const std::vector<Role>& held) {
    for (const Role& role : held) {
        if (role.color) return role.color;
    }
    return std::nullopt;
}

std::map<QString, int64_t> roleHolderCounts(const std::vector<ServerMember>& members, const std::vector<Role>& roles) {
    std::map<QString, int64_t> counts;
    // Gives each known role an entry, so a role nobody holds is reported as 0 and the lookup below
    // can tell known ids from unknown ones. The everyone role takes the member count here, which
    // relies on the members' roleIds not listing it.
    for (const Role& role : roles) counts[role.id] = role.isEveryone ? int64_t(members.size()) : 0;
    for (const ServerMember& member : members) {
        // Members without a role list still count for the everyone role, whose number was set
        // above.
        if (!member.roleIds) continue;
        for (const QString& id : *member.roleIds) {
            if (const auto it = counts.find(id); it != counts.end()) ++it->second;
        }
    }
    return counts;
}

std::optional<QString> roleNameRefusal(const AppLocalizations& texts, const QString& name) {
    // The checks judge the name without the blanks around it, so " Everyone " is refused as taken
    // and a name of blanks as empty. The trimmed text is not handed back.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return kRoleNameEmpty.pick(texts);
    if (codePointCountOf(trimmed) > kRoleNameMaxCodePoints) return kRoleNameTooLong.pick(texts);
    if (trimmed.toLower() == QLatin1String("everyone")) return kRoleNameEveryone.pick(texts);
    return std::nullopt;
}

QString aboveRankLine(const AppLocalizations& texts) {
    return kAboveRank.pick(texts);
}

QString holderCountLabel(const AppLocalizations& texts, int64_t count) {
    // Zero needs its own text because the counted pair has just a singular and a plural form.
    return count == 0 ? kNoHolders.pick(texts) : kHolders.pick(texts, count);
}

QString permissionLabel(const AppLocalizations& texts, Permission permission) {
    return kLadderPermissionTexts[std::size_t(permission)].label.pick(texts);
}

QString permissionDescription(const AppLocalizations& texts, Permission permission) {
    return kLadderPermissionTexts[std::size_t(permission)].description.pick(texts);
}

// Picks the palette colour used least so far, to keep new roles apart. Roles without a colour and
// colours outside the palette do not count.
int64_t nextRoleColor(const std::vector<std::optional<int64_t>>& colors) {
    std::array<int64_t, kRolePalette.size()> uses{};
    for (const auto& color : colors) {
        if (!color) continue;
        const auto it = std::find(kRolePalette.begin(), kRolePalette.end(), *color);
        if (it != kRolePalette.end()) ++uses[std::size_t(it - kRolePalette.begin())];
    }
    std::size_t kept = 0;
    for (std::size_t i = 1; i < uses.size(); ++i) {
        // Strictly less, so the earlier palette entry wins a tie: uses starting 2, 1, 1 with
        // nothing lower later keep the second colour.
        if (uses[i] < uses[kept]) kept = i;
    }
    return kRolePalette[kept];
}

// The comparison is strict, so a role level with the caller's own is out of reach: rank 5 may
// touch position 4 but not 5. The owner passes at any position.
bool mayTouch(const Rank& rank, const Role& role) {
    return rank.isOwner || role.position < rank.position;
}

std::vector<Role> assignableRoles(const std::vector<Role>& roles, const Rank& rank) {
    std::vector<Role> out;
    for (const Role& role : roles) {
        // The everyone role is held by all members and so is not handed out; roles tied to a bot
        // are left out too, even for the owner.
        if (!role.isEveryone && !role.botId && mayTouch(rank, role)) out.push_back(role);
    }
    return out;
}

// Puts each member in exactly one group, that of the highest held role shown separately, or in the
// rest. Someone holding position 5 (not separate), 3 and 1 (both separate) lands under 3. Within a
// group the members keep the order they came in.
std::vector<MemberGroup> groupMembersByRole(const std::vector<ServerMember>& members, const std::vector<Role>& roles) {
    std::vector<Role> separate;
    for (const Role& role : roles) {
        if (role.displaySeparately && !role.isEveryone) separate.push_back(role);
    }
    std::stable_sort(separate.begin(), separate.end(),
                     [](const Role& a, const Role& b) { return a.position > b.position; });
    std::vector<MemberGroup> shown;
    // Every separate role gets its group up front, even if it stays empty, so that the loop below
    // never adds to the vector and the home pointer into it stays valid.
    for (Role& role : separate) shown.push_back(MemberGroup{std::move(role), {}});
    MemberGroup rest;
    for (const ServerMember& member : members) {
        MemberGroup* home = &rest;
        for (const Role& held : heldRoles(member.roleIds, roles)) {
            const auto it =
                std::find_if(shown.begin(), shown.end(), [&](const MemberGroup& g) { return g.role->id == held.id; });
            // The held roles come highest first, so the first one with a group settles it and the
            // search stops.
            if (it != shown.end()) {
                home = &*it;
                break;
            }
        }
        home->members.push_back(member);
    }
    std::vector<MemberGroup> groups;
    for (MemberGroup& group : shown) {
        // Groups that found no member are dropped here, which leaves no empty headings.
        if (!group.members.empty()) groups.push_back(std::move(group));
    }
    // Goes last, after the groups of the separate roles, and has no role set on it.
    if (!rest.members.empty()) groups.push_back(std::move(rest));
    return groups;
}

QCoro::Task<std::vector<Role>> readCachedRoles(storage::AppDatabase& db, QString serverId) {
    const auto rows = co_await db.run(storage::q::cachedRoles, serverId);
    std::vector<Role> roles;
    roles.reserve(rows.size());
    for (const auto& row : rows) {
        Role role;
        role.id = row.id;
        role.name = row.name;
        role.color = row.color;
        role.position = row.position;
        // Cached permissions that cannot be read back become default ones, so a single bad row
        // does not fail the whole list.
        role.permissions = Permissions::fromCache(row.permissions).value_or(Permissions());
        role.displaySeparately = row.displaySeparately;
        role.mentionable = row.mentionable;
        role.isEveryone = row.isEveryone;
        roles.push_back(std::move(role));
    }
    co_return roles;
}

QCoro::Task<void> writeCachedRoles(storage::AppDatabase& db, QString serverId, std::vector<Role> roles) {
    std::vector<storage::CachedRole> rows;
    rows.reserve(roles.size());
    for (const Role& role : roles) {
        // The values are matched to the row's fields by position, so their order must follow the
        // declaration of CachedRole. Permissions are stored in the cache() form that
        // readCachedRoles() hands to fromCache().
        rows.push_back(storage::CachedRole{role.id, role.name, role.color, role.position, role.permissions.cache(),
                                           role.displaySeparately, role.mentionable, role.isEveryone});
    }
    co_await db.run(storage::q::replaceRoles, serverId, std::move(rows));
}

}  // namespace kavru::community
