// Roles of a server: list, create, edit, delete, reorder, hand out and take
// back, each guarded by manage_roles, the ladder and the grant rule.
#include "service.h"

#include <QString>

namespace kavru::devservice {

namespace {

// Statements are cached by the address of their text: each is one literal.
#define KAVRU_ROLE_COLUMNS \
    "SELECT id, name, color, position, permissions, display_separately, mentionable, is_everyone, bot_id FROM roles "

// The name is kept for the built-in role, whatever its case: "Everyone" and "EVERYONE" are refused
// too. Create and edit both read names through here.
std::string readRoleName(const Json& body) {
    const std::string name = readName(body, "name", 32, "ROLE_NAME_INVALID");
    if (QString::fromStdString(name).compare(QStringLiteral("everyone"), Qt::CaseInsensitive) == 0)
        throw ApiError(400, "ROLE_NAME_INVALID", "a role cannot be called \"everyone\"");
    return name;
}

// Tells three cases apart. Without the field, `given` is false and the color stays as it is; with
// null, `given` is true and the empty result clears the color; with a number from 0 to 16777215
// (0xFFFFFF), `given` is true and that number is the result.
std::optional<int64_t> readColor(const Json& body, bool* given) {
    auto it = body.find("color");
    *given = it != body.end();
    if (!*given || it->is_null()) return std::nullopt;
    return reqInt(body, "color", 0, 0xFFFFFF);
}

}  // namespace

void Service::registerRoleRoutes() {
    // Matching the server as well as the id makes a role of another server a plain 404. Callers
    // read the row by column index in the order of KAVRU_ROLE_COLUMNS: 0 id, 3 position, 4
    // permissions, 7 is_everyone, 8 bot_id. Reordering that list breaks them without a compile
    // error.
    auto roleRow = [this](const std::string& serverId, const std::string& segment) {
        auto r = store_->one(KAVRU_ROLE_COLUMNS "WHERE id = ? AND server_id = ?", lower(segment), serverId);
        if (!r) throw ApiError(404, "ROLE_NOT_FOUND", "no such role");
        return *r;
    };
    // Highest position first, so the role at the top of the ladder leads the list.
    auto rolesOf = [this](const std::string& serverId) {
        Json list = Json::array();
        for (const Row& r : store_->all(KAVRU_ROLE_COLUMNS "WHERE server_id = ? ORDER BY position DESC", serverId))
            list.push_back(roleJson(r));
        return list;
    };
    // Adding a permission the caller does not hold is refused.
    auto checkGrant = [this](const std::string& serverId, const std::string& userId, uint32_t before, uint32_t after) {
        // Only bits that are new count. With before 0101 and after 0110, `added` is 0010: the
        // caller must hold that one, while the bit that was kept and the one taken away are not
        // checked.
        const uint32_t added = after & ~before;
        if (added & ~serverPermissionsOf(serverId, userId))
            throw ApiError(403, "GRANT_REFUSED", "you cannot grant a permission you do not hold");
    };
    // Call it after the rows are written, so that members who re-read on the nudge find the new
    // state.
    auto changed = [this](const std::string& serverId) {
        permissionsChanged(serverId);
        serverPermissionsNudge(serverId);
    };

    // Reading asks for no manage_roles; being a member is enough.
    addRoute("GET", "/v1/servers/*/roles", Access::User, [this, rolesOf](Ctx& c) -> std::optional<Json> {
        return Json{{"roles", rolesOf(memberServer(c.caps[0], c.me().userId))}};
    });

    addRoute("POST", "/v1/servers/*/roles", Access::User, [this, checkGrant, changed](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        requirePermission(serverPermissionsOf(serverId, c.me().userId), perm::ManageRoles);
        const std::string name = readRoleName(c.body);
        bool colorGiven = false;
        const auto color = readColor(c.body, &colorGiven);
        const uint32_t permissions =
            c.body.contains("permissions") ? permissionsFromWire(c.body["permissions"], "permissions") : 0;
        const bool separately = optBool(c.body, "display_separately").value_or(false);
        const bool mentionable = optBool(c.body, "mentionable").value_or(false);
        // The everyone role is left out of the count and takes no place under the cap. With a cap
        // of 3, a server with two other roles may add one, and a server with three is refused.
        if (store_->one("SELECT COUNT(*) FROM roles WHERE server_id = ? AND is_everyone = 0", serverId)->i64(0) >=
            roleCap_)
            throw ApiError(409, "ROLE_CAP_REACHED", "this server has as many roles as it may", Json{{"max", roleCap_}});
        // A new role starts from no permissions, so every one requested counts as added and the
        // caller must hold them all.
        checkGrant(serverId, c.me().userId, 0, permissions);
        // Placed after the checks and before the first write: a request refused above is not
        // counted as an edit, and a refusal here leaves the roles untouched.
        countServerEdit(serverId);
        // A new role sits just above everyone.
        store_->run("UPDATE roles SET position = position + 1 WHERE server_id = ? AND is_everyone = 0", serverId);
        const std::string id = newUuid();
        // Position 1 is the slot the shift above has just opened: roles at 1 and 2 moved to 2 and
        // 3. Without the shift two roles would share a position.
        store_->run(
            "INSERT INTO roles(id, server_id, name, color, position, permissions, display_separately, mentionable) "
            "VALUES (?, ?, ?, ?, 1, ?, ?, ?)",
            id, serverId, name, color, static_cast<int64_t>(permissions), separately ? 1 : 0, mentionable ? 1 : 0);
        changed(serverId);
        return roleJson(*store_->one(KAVRU_ROLE_COLUMNS "WHERE id = ?", id));
    });

    // This path also fits the wildcard PATCH pattern registered after it, with "order" in the
    // place of the role id. Mind that overlap when moving either route.
    addRoute("PATCH", "/v1/servers/*/roles/order", Access::User,
             [this, rolesOf, changed](Ctx& c) -> std::optional<Json> {
                 const std::string serverId = memberServer(c.caps[0], c.me().userId);
                 requirePermission(serverPermissionsOf(serverId, c.me().userId), perm::ManageRoles);
                 const Json& list = reqArray(c.body, "role_ids", 1000);
                 std::vector<std::string> topFirst;
                 for (const Json& v : list) {
                     if (!v.is_string()) throw validationError("role_ids", "must hold role ids");
                     topFirst.push_back(lower(v.get<std::string>()));
                 }
                 std::vector<LadderRole> roles;
                 std::vector<std::string> current;
                 // The everyone role has no place in the order: it is skipped here, so a list that
                 // names it does not match and is refused.
                 for (const LadderRole& r : permissionView(serverId).roles) {
                     if (r.everyone) continue;
                     roles.push_back(r);
                     current.push_back(r.id);
                 }
                 // Catches a client working from an old list. If the server has a, b and c, then
                 // c, a, b passes, while a, b (one missing) or a, a, b (one twice) is answered 409
                 // and nothing moves.
                 if (!isPermutationOf(current, topFirst))
                     throw ApiError(409, "ROLE_ORDER_STALE",
                                    "the roles changed meanwhile; the order must name each role once");
                 if (!mayReorderRoles(rankIn(serverId, c.me().userId), roles, topFirst))
                     throw ApiError(403, "LADDER_REFUSED", "you may only move roles below your own");
                 countServerEdit(serverId);
                 // Every listed role is written, including those whose place did not change; the
                 // everyone role keeps its position.
                 for (const auto& [id, position] : newRolePositions(topFirst))
                     store_->run("UPDATE roles SET position = ? WHERE id = ?", position, id);
                 changed(serverId);
                 return Json{{"roles", rolesOf(serverId)}};
             });

    addRoute("PATCH", "/v1/servers/*/roles/*", Access::User,
             [this, roleRow, checkGrant, changed](Ctx& c) -> std::optional<Json> {
                 const std::string serverId = memberServer(c.caps[0], c.me().userId);
                 const std::string me = c.me().userId;
                 requirePermission(serverPermissionsOf(serverId, me), perm::ManageRoles);
                 const Row role = roleRow(serverId, c.caps[1]);
                 const std::string id = role.str(0);
                 const bool everyone = role.i64(7) != 0;
                 const bool botRole = !role.isNull(8);
                 // The ladder is checked before the body is read, so a caller ranked too low gets
                 // this refusal whatever the request holds.
                 if (!mayTouchRole(rankIn(serverId, me), role.i64(3)))
                     throw ApiError(403, "LADDER_REFUSED", "that role ranks at or above yours");
                 bool colorGiven = false;
                 const auto color = readColor(c.body, &colorGiven);
                 // A null name counts as not given, whereas a null color clears the color.
                 const bool nameGiven = c.body.contains("name") && !c.body["name"].is_null();
                 const auto separately = optBool(c.body, "display_separately");
                 const auto mentionable = optBool(c.body, "mentionable");
                 // This asks whether a field was sent, not what it says: display_separately as
                 // false, or color as null, is refused for the everyone role as well.
                 if (everyone && (nameGiven || colorGiven || separately || mentionable))
                     throw ApiError(400, "EVERYONE_ROLE_FIXED", "the everyone role takes permissions and nothing else");
                 // Only the name is fixed. Color, both flags and permissions of a bot's role pass
                 // this check.
                 if (botRole && nameGiven) throw ApiError(403, "FORBIDDEN", "a bot's role keeps the bot's name");
                 const uint32_t before = static_cast<uint32_t>(role.i64(4));
                 // Without the field `after` equals `before`, so the grant check finds nothing
                 // added and the update at the end writes the same value again.
                 const uint32_t after = c.body.contains("permissions")
                                            ? permissionsFromWire(c.body["permissions"], "permissions")
                                            : before;
                 // The name is validated before the edit is counted and before any column is
                 // written, so a bad name leaves the role as it was.
                 const std::optional<std::string> name =
                     nameGiven ? std::optional<std::string>(readRoleName(c.body)) : std::nullopt;
                 // Permissions the role already has are not held against the caller: someone
                 // without one of them can still rename the role or take that permission away.
                 checkGrant(serverId, me, before, after);
                 countServerEdit(serverId);
                 if (name) store_->run("UPDATE roles SET name = ? WHERE id = ?", *name, id);
                 // Tests `colorGiven` and not `color`, since an empty color that was given has to
                 // be stored as NULL.
                 if (colorGiven) store_->run("UPDATE roles SET color = ? WHERE id = ?", color, id);
                 if (separately)
                     store_->run("UPDATE roles SET display_separately = ? WHERE id = ?", *separately ? 1 : 0, id);
                 if (mentionable)
                     store_->run("UPDATE roles SET mentionable = ? WHERE id = ?", *mentionable ? 1 : 0, id);
                 store_->run("UPDATE roles SET permissions = ? WHERE id = ?", static_cast<int64_t>(after), id);
                 changed(serverId);
                 return roleJson(*store_->one(KAVRU_ROLE_COLUMNS "WHERE id = ?", id));
             });

    addRoute("DELETE", "/v1/servers/*/roles/*", Access::User, [this, roleRow, changed](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        requirePermission(serverPermissionsOf(serverId, c.me().userId), perm::ManageRoles);
        const Row role = roleRow(serverId, c.caps[1]);
        if (role.i64(7) != 0) throw ApiError(400, "EVERYONE_ROLE_FIXED", "the everyone role cannot be deleted");
        if (!role.isNull(8)) throw ApiError(403, "FORBIDDEN", "a bot's role goes with the bot");
        if (!mayTouchRole(rankIn(serverId, c.me().userId), role.i64(3)))
            throw ApiError(403, "LADDER_REFUSED", "that role ranks at or above yours");
        countServerEdit(serverId);
        // `role` is a copy read before the delete, so its position is still there for the next
        // statement.
        store_->run("DELETE FROM roles WHERE id = ?", role.str(0));
        // Closes the gap. With positions 1 to 4, deleting the role at 2 moves 3 to 2 and 4 to 3,
        // so the positions run on without a hole.
        store_->run("UPDATE roles SET position = position - 1 WHERE server_id = ? AND position > ?", serverId,
                    role.i64(3));
        changed(serverId);
        // Members who held the role have lost it, so the member list changes along with the
        // permissions.
        serverMembersNudge(serverId);
        return std::nullopt;
    });

    // Shared by giving and taking back. The captures follow the path: 0 is the server, 1 the
    // member and 2 the role.
    auto assignment = [this, roleRow](Ctx& c, bool give) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        const std::string me = c.me().userId;
        requirePermission(serverPermissionsOf(serverId, me), perm::ManageRoles);
        const Row role = roleRow(serverId, c.caps[2]);
        if (role.i64(7) != 0)
            throw ApiError(400, "EVERYONE_ROLE_NOT_ASSIGNABLE", "every member holds the everyone role");
        if (!role.isNull(8)) throw ApiError(403, "FORBIDDEN", "a bot's role belongs to that bot");
        const std::string target = lower(c.caps[1]);
        if (!isUuid(target) || !isServerMember(serverId, target))
            throw ApiError(404, "MEMBER_NOT_FOUND", "not a member of this server");
        const Rank mine = rankIn(serverId, me);
        // Three refusals in one: the role is out of the caller's reach, the target is another
        // member the caller may not act on, or the target is the caller without being the owner.
        // So only the owner changes their own roles; others cannot, even for a role below their
        // rank.
        if (!mayTouchRole(mine, role.i64(3)) || (target != me && !mayActOn(mine, rankIn(serverId, target))) ||
            (target == me && !mine.owner))
            throw ApiError(403, "LADDER_REFUSED", "that role or member ranks at or above you");
        if (give)
            store_->run("INSERT OR IGNORE INTO member_roles(server_id, user_id, role_id) VALUES (?, ?, ?)", serverId,
                        target, role.str(0));
        else
            store_->run("DELETE FROM member_roles WHERE server_id = ? AND user_id = ? AND role_id = ?", serverId,
                        target, role.str(0));
        // Giving a role already held, or taking back one not held, changes no row: the request
        // still succeeds, but nobody is nudged. The count belongs to the latest statement, so
        // nothing may run on the store between the write and this line.
        if (store_->changes() > 0) {
            permissionsChanged(serverId);
            serverPermissionsNudge(serverId);
            serverMembersNudge(serverId);
        }
        return std::nullopt;
    };
    addRoute("PUT", "/v1/servers/*/members/*/roles/*", Access::User,
             [assignment](Ctx& c) -> std::optional<Json> { return assignment(c, true); });
    addRoute("DELETE", "/v1/servers/*/members/*/roles/*", Access::User,
             [assignment](Ctx& c) -> std::optional<Json> { return assignment(c, false); });
}

}  // namespace kavru::devservice
