// Server invites: one shared 7-character code per server, its link, a new
// code on request, a preview behind a code and joining by it.
#include "service.h"

namespace kavru::devservice {

// Registers four routes. The two lambdas are captured by copy in the handlers, so the handlers can
// still use them after this call has returned.
void Service::registerServerInviteRoutes() {
    auto codeJson = [](const std::string& code) {
        return Json{{"code", code}, {"invite_url", "kavru://invite/" + code}};
    };
    // Unknown codes count as misses; past the limit every redeem and preview waits.
    auto serverForCode = [this](const std::string& segment, const std::string& userId) {
        // The block is tested before the segment is parsed, so a blocked user gets 429 even for a
        // valid code.
        if (auto wait = limits_.blocked("invite_failures", userId, now()))
            throw waitError(429, "INVITE_BLOCKED", "too many invite attempts", *wait);
        const std::string code = canonicalInviteCode(segment);
        // Text that is no code comes back empty from canonicalInviteCode and skips the query, then
        // falls into the same miss branch as a well-formed code that no server holds.
        auto row = code.empty() ? std::nullopt : store_->one("SELECT id FROM servers WHERE invite_code = ?", code);
        if (!row) {
            // This is the one place a miss is counted. The 404 for a ban or a taken-down server
            // below adds none, though its code and message are identical, so the caller can't tell
            // the cases apart.
            limits_.hit("invite_failures", userId, now());
            throw ApiError(404, "INVITE_INVALID", "that invite is not valid");
        }
        const std::string serverId = row->str(0);
        // A banned user, or a server taken down, finds no server behind the code.
        if (takenDown(serverId) ||
            store_->one("SELECT 1 FROM server_bans WHERE server_id = ? AND user_id = ?", serverId, userId))
            throw ApiError(404, "INVITE_INVALID", "that invite is not valid");
        return serverId;
    };

    addRoute("GET", "/v1/servers/*/invites", Access::User, [this, codeJson](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        return codeJson(store_->one("SELECT invite_code FROM servers WHERE id = ?", serverId)->str(0));
    });

    addRoute("POST", "/v1/servers/*/invites", Access::User, [this, codeJson](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        requirePermission(serverPermissionsOf(serverId, c.me().userId), perm::ManageServer);
        std::string code;
        // Draws again until no server holds the code, because serverForCode looks a server up by
        // code alone.
        do code = newInviteCode();
        while (store_->one("SELECT 1 FROM servers WHERE invite_code = ?", code));
        // Overwrites the single code column, so the previous code stops resolving at once.
        store_->run("UPDATE servers SET invite_code = ? WHERE id = ?", code, serverId);
        return codeJson(code);
    });

    addRoute("GET", "/v1/invites/*", Access::User, [this, serverForCode](Ctx& c) -> std::optional<Json> {
        const std::string serverId = serverForCode(c.caps[0], c.me().userId);
        auto s = store_->one("SELECT name, icon FROM servers WHERE id = ?", serverId);
        Json out = Json::object();
        out["server_id"] = serverId;
        out["name"] = s->str(0);
        out["icon"] = s->isNull(1) ? Json(nullptr) : Json(s->str(1));
        out["member_count"] = store_->one("SELECT COUNT(*) FROM server_members WHERE server_id = ?", serverId)->i64(0);
        return out;
    });

    addRoute("POST", "/v1/invites/*/redeem", Access::User, [this, serverForCode](Ctx& c) -> std::optional<Json> {
        const std::string me = c.me().userId;
        const std::string serverId = serverForCode(c.caps[0], me);
        // Read before the insert below. A member who redeems again skips both the insert and the
        // nudge and gets the server with "joined" false.
        const bool joined = !isServerMember(serverId, me);
        if (joined) {
            addServerMember(serverId, me, false, std::nullopt);
            serverMembersNudge(serverId);
        }
        Json out = serverJson(serverId, me);
        out["joined"] = joined;
        return out;
    });
}

}  // namespace kavru::devservice
