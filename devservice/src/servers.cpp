// Servers and their members: the list, creation, deletion, leaving, the
// roster in pages, kicks, bans and the hand-over of ownership.
#include "service.h"

#include <QString>

#include <algorithm>

namespace kavru::devservice {

namespace {

constexpr int64_t kRosterPage = 500;

std::string userSegment(const std::string& segment) {
    const std::string id = lower(segment);
    if (!isUuid(id)) throw ApiError(404, "MEMBER_NOT_FOUND", "not a member of this server");
    return id;
}

}  // namespace

void Service::registerServerRoutes() {
    addRoute("GET", "/v1/servers", Access::User, [this](Ctx& c) -> std::optional<Json> {
        Json list = Json::array();
        for (const Row& r : store_->all("SELECT s.id FROM servers s JOIN server_members m ON m.server_id = s.id "
                                        "WHERE m.user_id = ? ORDER BY m.joined_at, s.id",
                                        c.me().userId))
            list.push_back(serverJson(r.str(0), c.me().userId));
        return Json{{"servers", list}};
    });

    addRoute("POST", "/v1/servers", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string name = readName(c.body, "name", 100, "NAME_INVALID");
        const std::string me = c.me().userId;
        const int64_t owned = store_->one("SELECT COUNT(*) FROM servers WHERE owner_id = ?", me)->i64(0);
        if (owned >= serverCap_)
            throw ApiError(409, "SERVER_CAP_REACHED", "you own as many servers as you may", Json{{"max", serverCap_}});
        checkRateLimit("server_creates", me, "SERVER_CREATES_LIMITED", 429);
        const std::string id = newUuid();
        std::string code;
        do code = newInviteCode();
        while (store_->one("SELECT 1 FROM servers WHERE invite_code = ?", code));
        const int64_t t = now();
        store_->run("INSERT INTO servers(id, name, owner_id, created_at, invite_code) VALUES (?, ?, ?, ?, ?)", id, name,
                    me, t, code);
        store_->run(
            "INSERT INTO roles(id, server_id, name, position, permissions, is_everyone) VALUES (?, ?, 'everyone', 0, "
            "?, 1)",
            newUuid(), id, static_cast<int64_t>(perm::EveryoneDefault));
        store_->run(
            "INSERT INTO channels(id, server_id, kind, name, position, created_at) VALUES (?, ?, 'text', 'general', 0, "
            "?)",
            newUuid(), id, t);
        store_->run(
            "INSERT INTO channels(id, server_id, kind, name, position, created_at) VALUES (?, ?, 'voice', 'General', "
            "1, ?)",
            newUuid(), id, t);
        addServerMember(id, me, false, std::nullopt);
        return serverJson(id, me);
    });

    addRoute("DELETE", "/v1/servers/*", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        if (serverOwner(serverId) != c.me().userId) throw ApiError(403, "FORBIDDEN", "only the owner deletes a server");
        deleteServer(serverId);
        return std::nullopt;
    });

    addRoute("DELETE", "/v1/servers/*/members/*", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        const std::string me = c.me().userId;
        if (c.caps[1] == "me" || lower(c.caps[1]) == me) {
            if (serverOwner(serverId) == me)
                throw ApiError(409, "OWNER_CANNOT_LEAVE",
                               "the owner cannot leave; transfer ownership or delete the server");
            removeServerMember(serverId, me, me);
            return std::nullopt;
        }
        const std::string target = userSegment(c.caps[1]);
        if (!isServerMember(serverId, target)) throw ApiError(404, "MEMBER_NOT_FOUND", "not a member of this server");
        const uint32_t held = serverPermissionsOf(serverId, me);
        // A bot is removed by whoever manages the server, a person by whoever kicks.
        const bool bot = isBotUser(target);
        if (!(held & perm::KickMembers) && !(bot && (held & perm::ManageServer)))
            throw ApiError(403, "FORBIDDEN", "you may not remove members here");
        if (!mayActOn(rankIn(serverId, me), rankIn(serverId, target)))
            throw ApiError(403, "LADDER_REFUSED", "they rank at or above you");
        removeServerMember(serverId, target, me);
        return std::nullopt;
    });

    addRoute("GET", "/v1/servers/*/members", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        checkRateLimit("server_roster", c.me().userId, "SERVER_ROSTER_LIMITED", 429);
        int64_t limit = kRosterPage;
        if (c.req.query.hasQueryItem("limit")) {
            bool ok = false;
            limit = c.req.query.queryItemValue("limit").toLongLong(&ok);
            if (!ok || limit < 1 || limit > kRosterPage) throw validationError("limit", "must be 1 to 500");
        }
        const std::string after = c.req.query.queryItemValue("after", QUrl::FullyDecoded).toStdString();
        auto rows = store_->all(
            "SELECT user_id FROM server_members WHERE server_id = ? AND user_id > ? ORDER BY user_id LIMIT ?", serverId,
            after, limit + 1);
        Json members = Json::array();
        for (size_t i = 0; i < rows.size() && static_cast<int64_t>(i) < limit; ++i)
            members.push_back(memberJson(serverId, rows[i].str(0)));
        Json out = Json::object();
        out["members"] = members;
        out["next_cursor"] = static_cast<int64_t>(rows.size()) > limit
                                 ? Json(rows[static_cast<size_t>(limit) - 1].str(0))
                                 : Json(nullptr);
        return out;
    });

    addRoute("POST", "/v1/servers/*/members/*/ban", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        const std::string me = c.me().userId;
        const std::string target = userSegment(c.caps[1]);
        requirePermission(serverPermissionsOf(serverId, me), perm::BanMembers);
        if (target == me) throw ApiError(403, "FORBIDDEN", "you cannot ban yourself");
        if (!userExists(target) && !isBotUser(target)) throw ApiError(404, "MEMBER_NOT_FOUND", "no such user");
        if (serverOwner(serverId) == target ||
            (isServerMember(serverId, target) && !mayActOn(rankIn(serverId, me), rankIn(serverId, target))))
            throw ApiError(403, "LADDER_REFUSED", "they rank at or above you");
        store_->run("INSERT OR REPLACE INTO server_bans(server_id, user_id, banned_by, banned_at) VALUES (?, ?, ?, ?)",
                    serverId, target, me, now());
        if (isServerMember(serverId, target)) removeServerMember(serverId, target, me);
        return std::nullopt;
    });

    addRoute("DELETE", "/v1/servers/*/bans/*", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        requirePermission(serverPermissionsOf(serverId, c.me().userId), perm::BanMembers);
        store_->run("DELETE FROM server_bans WHERE server_id = ? AND user_id = ?", serverId, lower(c.caps[1]));
        if (store_->changes() == 0) throw ApiError(404, "BAN_NOT_FOUND", "that ban has already been lifted");
        return std::nullopt;
    });

    addRoute("GET", "/v1/servers/*/bans", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        requirePermission(serverPermissionsOf(serverId, c.me().userId), perm::BanMembers);
        Json bans = Json::array();
        for (const Row& r :
             store_->all("SELECT user_id, banned_by, banned_at FROM server_bans WHERE server_id = ? ORDER BY banned_at",
                         serverId)) {
            Json face = userObject(r.str(0), c.me().userId);
            Json b = Json::object();
            b["user_id"] = r.str(0);
            b["username"] = face["username"];
            b["display_name"] = face["display_name"];
            b["is_bot"] = face["is_bot"];
            b["banned_by"] = r.str(1);
            const std::string by = usernameOf(r.str(1));
            b["banned_by_username"] = by.empty() ? Json(nullptr) : Json(by);
            b["banned_by_deleted"] = userDeleted(r.str(1));
            b["banned_at"] = isoTime(r.i64(2));
            bans.push_back(b);
        }
        return Json{{"bans", bans}};
    });

    addRoute("POST", "/v1/servers/*/transfer", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        if (serverOwner(serverId) != c.me().userId)
            throw ApiError(403, "FORBIDDEN", "only the owner hands a server over");
        const std::string to = reqUuid(c.body, "new_owner_id");
        if (to == c.me().userId) throw ApiError(409, "TRANSFER_REQUIRES_MEMBER", "you already own this server");
        if (!isServerMember(serverId, to) || isBotUser(to) || userDeleted(to))
            throw ApiError(409, "TRANSFER_REQUIRES_MEMBER", "ownership goes only to a member");
        // The new owner reads every secret channel; the old one stays a reader and
        // now counts towards the cap, so a full channel refuses the hand-over.
        const auto secretIds = store_->all("SELECT id FROM channels WHERE server_id = ? AND kind = 'secret'", serverId);
        for (const Row& r : secretIds) {
            const std::vector<std::string> readers = secretReaders(r.str(0));
            const bool reads = std::find(readers.begin(), readers.end(), to) != readers.end();
            const int64_t others = static_cast<int64_t>(readers.size()) + (reads ? 0 : 1) - 1;
            if (others > secretReaderCap_)
                throw ApiError(409, "SECRET_CHANNEL_FULL",
                               "a secret channel would have more readers than it may; remove one first",
                               Json{{"max", secretReaderCap_}, {"channel_id", r.str(0)}});
        }
        store_->run("UPDATE servers SET owner_id = ? WHERE id = ?", to, serverId);
        for (const Row& r : secretIds) {
            auto channel = channelById(r.str(0));
            const std::vector<std::string> before = secretReaders(channel->id);
            store_->run("INSERT OR IGNORE INTO secret_readers(channel_id, user_id, added_at) VALUES (?, ?, ?)",
                        channel->id, to, now());
            if (store_->changes() > 0) announceReaders(*channel, before, c.me().userId, false);
        }
        permissionsChanged(serverId);
        serverPermissionsNudge(serverId);
        serverMembersNudge(serverId);
        return std::nullopt;
    });
}

}  // namespace kavru::devservice
