// Channels of a server: list, create, rename, delete, reorder, and the
// permission overrides of text and voice channels.
#include "service.h"

#include <algorithm>

namespace kavru::devservice {

// The handlers hold this and copies of the local lambdas, so the lambdas may go out of scope here,
// but the Service must outlive its routes. The changing routes share an order: resolve the server
// or channel, check permissions, validate input, count the edit, write, then call
// permissionsChanged where access may differ and serverPermissionsNudge last.
void Service::registerChannelRoutes() {
    // Builds the list as one viewer sees it. It does no membership check of its own, so callers
    // pass an id that memberServer has already returned.
    auto channelsOf = [this](const std::string& serverId, const std::string& viewer) {
        Json list = Json::array();
        const uint32_t server = serverPermissionsOf(serverId, viewer);
        for (const Row& r :
             store_->all("SELECT id, server_id, kind, name FROM channels WHERE server_id = ? ORDER BY position, id",
                         serverId)) {
            const ChannelRef ch{r.str(0), r.str(1), r.str(2), r.str(3)};
            // A secret channel is also listed for someone who may manage channels in the server,
            // even when the channel itself gives them no view. For other kinds the server mask
            // plays no part.
            const bool visible = (channelPermissionsOf(ch, viewer) & perm::ViewChannel) ||
                                 (ch.kind == "secret" && (server & perm::ManageChannels));
            if (visible) list.push_back(channelJson(ch, viewer));
        }
        return list;
    };
    // manage_channels where it applies: in the channel for text and voice,
    // in the server for a secret channel.
    auto requireManage = [this](const ChannelRef& ch, const std::string& userId) {
        const uint32_t held =
            ch.kind == "secret" ? serverPermissionsOf(ch.serverId, userId) : channelPermissionsOf(ch, userId);
        requirePermission(held, perm::ManageChannels);
    };

    addRoute("GET", "/v1/servers/*/channels", Access::User, [this, channelsOf](Ctx& c) -> std::optional<Json> {
        // The id that memberServer returns is the one queried, not the raw path segment.
        return Json{{"channels", channelsOf(memberServer(c.caps[0], c.me().userId), c.me().userId)}};
    });

    addRoute("POST", "/v1/servers/*/channels", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        const std::string me = c.me().userId;
        requirePermission(serverPermissionsOf(serverId, me), perm::ManageChannels);
        const std::string kind = reqString(c.body, "kind", 16);
        if (kind != "text" && kind != "voice" && kind != "secret")
            throw validationError("kind", "must be \"text\", \"voice\" or \"secret\"");
        const std::string name = readName(c.body, "name", 100, "NAME_INVALID");
        // Stays empty for text and voice, so the insert loop further down adds no reader rows for
        // them.
        std::vector<std::string> readers;
        if (kind == "secret") {
            const std::string owner = serverOwner(serverId);
            // The owner goes in first whoever creates the channel, and the cap below counts on
            // that one entry. With owner O, creator A and reader_ids A, B, B the list becomes O,
            // A, B.
            readers.push_back(owner);
            if (me != owner) readers.push_back(me);
            // A missing or null reader_ids is accepted and leaves just the owner and the creator.
            // The test has to come first because reqArray throws on both.
            if (auto it = c.body.find("reader_ids"); it != c.body.end() && !it->is_null()) {
                const Json& ids = reqArray(c.body, "reader_ids", 1000);
                for (const Json& v : ids) {
                    if (!v.is_string() || !isUuid(v.get<std::string>()))
                        throw validationError("reader_ids", "must hold user ids");
                    // isUuid accepts upper-case hex, so the id is lowered before the search;
                    // otherwise one user in two spellings would be added twice.
                    const std::string id = lower(v.get<std::string>());
                    // Repeats are dropped silently, before the membership lookup, and do not count
                    // towards the cap.
                    if (std::find(readers.begin(), readers.end(), id) != readers.end()) continue;
                    // Bots are refused with the same error as strangers, so a secret channel
                    // starts without bot readers.
                    if (!isServerMember(serverId, id) || isBotUser(id))
                        throw ApiError(404, "MEMBER_NOT_FOUND", "a reader must be a member of this server");
                    readers.push_back(id);
                }
            }
            // The owner is free of the cap, a creator who is not the owner counts. With a cap of
            // 50, a list of 51 gives 50 and passes, 52 gives 51 and is refused. The cast keeps the
            // subtraction and comparison signed.
            if (static_cast<int64_t>(readers.size()) - 1 > secretReaderCap_)
                throw ApiError(409, "SECRET_CHANNEL_FULL", "a secret channel has at most 50 readers besides its owner",
                               Json{{"max", secretReaderCap_}});
        }
        // COUNT yields a row even for a server without channels, so the result can be dereferenced
        // directly. Channels hidden from the caller count too.
        const int64_t count = store_->one("SELECT COUNT(*) FROM channels WHERE server_id = ?", serverId)->i64(0);
        if (count >= channelCap_)
            throw ApiError(409, "CHANNEL_CAP_REACHED", "this server has as many channels as it may",
                           Json{{"max", channelCap_}});
        // Both calls come after the checks above, so a request refused for its input or for a cap
        // does not reach them, and before the first write, so a throw here leaves no half-made
        // channel.
        checkRateLimit("channel_creates", me, "CHANNEL_CREATES_LIMITED", 429);
        countServerEdit(serverId);
        const std::string id = newUuid();
        // The new channel goes last. Positions 0, 1, 4 give 5, where a plain row count would give
        // 3 and sort it before the last one; an empty server gives 0.
        const int64_t position =
            store_->one("SELECT COALESCE(MAX(position) + 1, 0) FROM channels WHERE server_id = ?", serverId)->i64(0);
        store_->run("INSERT INTO channels(id, server_id, kind, name, position, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                    id, serverId, kind, name, position, now());
        // Built from the values just written, which saves reading the row back for the
        // announcement and the reply.
        const ChannelRef ch{id, serverId, kind, name};
        const int64_t t = now();
        for (const std::string& r : readers)
            store_->run("INSERT INTO secret_readers(channel_id, user_id, added_at) VALUES (?, ?, ?)", id, r, t);
        // Comes after the channel and its readers are stored, and before channelJson works out the
        // reply for the creator.
        permissionsChanged(serverId);
        if (kind == "secret") announceReaders(ch, {}, me, false);
        serverPermissionsNudge(serverId);
        return channelJson(ch, me);
    });

    addRoute("PATCH", "/v1/servers/*/channels/order", Access::User, [this, channelsOf](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        // Checked against the server, not a channel, because the order spans all of them. The
        // treatment of secret channels below depends on it.
        requirePermission(serverPermissionsOf(serverId, c.me().userId), perm::ManageChannels);
        const Json& list = reqArray(c.body, "channel_ids", 1000);
        std::vector<std::string> given;
        for (const Json& v : list) {
            if (!v.is_string()) throw validationError("channel_ids", "must hold channel ids");
            // Lowered to match the stored spelling. The form of the id needs no test here, since
            // an unknown id fails the permutation check.
            given.push_back(lower(v.get<std::string>()));
        }
        // The order names the channels the caller sees; those hidden from the
        // caller keep their places, and the named ones fill the other places.
        std::vector<std::string> all, visible;
        // Runs parallel to all: seen[i] tells whether the caller sees all[i]. visible holds the
        // seen ids in the same order.
        std::vector<bool> seen;
        for (const Row& r :
             store_->all("SELECT id, server_id, kind, name FROM channels WHERE server_id = ? ORDER BY position, id",
                         serverId)) {
            const ChannelRef ch{r.str(0), r.str(1), r.str(2), r.str(3)};
            // Secret channels count as seen without a view check. The caller has already proved
            // manage_channels in the server, which is what makes channelsOf list them, so both
            // places agree on what the caller sees.
            const bool sees = ch.kind == "secret" || (channelPermissionsOf(ch, c.me().userId) & perm::ViewChannel) != 0;
            all.push_back(ch.id);
            seen.push_back(sees);
            if (sees) visible.push_back(ch.id);
        }
        // The loop below takes one entry of given for each seen channel and does no bounds check,
        // so it relies on given holding exactly the visible ids. A repeated, missing or extra id
        // ends here.
        if (!isPermutationOf(visible, given))
            throw ApiError(409, "CHANNEL_ORDER_STALE",
                           "the channels changed meanwhile; the order must name each channel you see once");
        countServerEdit(serverId);
        size_t next = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            // With A, B, C, D stored, B hidden and D, A, C given, the result is D, B, A, C. Every
            // channel gets its index as position, which also closes gaps left by deleted channels.
            const std::string& id = seen[i] ? given[next++] : all[i];
            store_->run("UPDATE channels SET position = ? WHERE id = ?", static_cast<int64_t>(i), id);
        }
        // A new order changes nobody's access, so permissionsChanged is not called; the same holds
        // for a rename.
        serverPermissionsNudge(serverId);
        // Read again from the store, so the reply shows the order as saved.
        return Json{{"channels", channelsOf(serverId, c.me().userId)}};
    });

    addRoute("PATCH", "/v1/channels/*", Access::User, [this, requireManage](Ctx& c) -> std::optional<Json> {
        ChannelRef ch = visibleChannel(c.caps[0], c.me().userId);
        requireManage(ch, c.me().userId);
        const std::string name = readName(c.body, "name", 100, "NAME_INVALID");
        countServerEdit(ch.serverId);
        store_->run("UPDATE channels SET name = ? WHERE id = ?", name, ch.id);
        // The local copy is updated because the reply is built from it, not from the stored row.
        ch.name = name;
        serverPermissionsNudge(ch.serverId);
        return channelJson(ch, c.me().userId);
    });

    addRoute("DELETE", "/v1/channels/*", Access::User, [this, requireManage](Ctx& c) -> std::optional<Json> {
        const ChannelRef ch = visibleChannel(c.caps[0], c.me().userId);
        requireManage(ch, c.me().userId);
        countServerEdit(ch.serverId);
        // The readers are fetched and announced while the channel still exists; after the deletes
        // below the list of whom to tell could no longer be relied on.
        if (ch.kind == "secret") announceReaders(ch, secretReaders(ch.id), c.me().userId, true);
        if (ch.kind == "voice") closeVoiceChannel(ch.id);
        // target_id refers to a channel just where scope is 'channel', so the scope test keeps
        // rows of other scopes out of the delete.
        store_->run("DELETE FROM notification_levels WHERE scope = 'channel' AND target_id = ?", ch.id);
        store_->run("DELETE FROM channels WHERE id = ?", ch.id);
        permissionsChanged(ch.serverId);
        serverPermissionsNudge(ch.serverId);
        return std::nullopt;
    });

    // ---- overrides ----
    auto overrideTarget = [this](const ChannelRef& ch, const std::string& me, const std::string& kind,
                                 const std::string& segment) {
        // Turns the last path segment into a checked, lower-case target id for PUT and DELETE, or
        // throws. Both call it after requireManage, since it checks rank but not manage_channels.
        if (ch.kind == "secret")
            throw ApiError(400, "SECRET_CHANNEL_NO_OVERRIDES", "a secret channel has no overrides; edit its readers");
        const std::string id = lower(segment);
        const Rank mine = rankIn(ch.serverId, me);
        if (kind == "role") {
            // Matching on server_id as well makes a role of another server look the same as one
            // that does not exist.
            auto role = store_->one("SELECT position FROM roles WHERE id = ? AND server_id = ?", id, ch.serverId);
            if (!role) throw ApiError(404, "ROLE_NOT_FOUND", "no such role");
            if (!mayTouchRole(mine, role->i64(0)))
                throw ApiError(403, "LADDER_REFUSED", "that role ranks at or above yours");
        } else if (kind == "member") {
            // The form is tested first, so a malformed segment is refused without a membership
            // lookup.
            if (!isUuid(id) || !isServerMember(ch.serverId, id))
                throw ApiError(404, "MEMBER_NOT_FOUND", "not a member of this server");
            if (!mayActOn(mine, rankIn(ch.serverId, id)))
                throw ApiError(403, "LADDER_REFUSED", "they rank at or above you");
        } else {
            throw ApiError(404, "NOT_FOUND", "overrides are for a role or a member");
        }
        return id;
    };

    addRoute("GET", "/v1/channels/*/overrides", Access::User, [this, requireManage](Ctx& c) -> std::optional<Json> {
        const ChannelRef ch = visibleChannel(c.caps[0], c.me().userId);
        requireManage(ch, c.me().userId);
        // Repeated here because this route has no target and so does not pass through
        // overrideTarget.
        if (ch.kind == "secret")
            throw ApiError(400, "SECRET_CHANNEL_NO_OVERRIDES", "a secret channel has no overrides; edit its readers");
        Json list = Json::array();
        // Descending order puts "role" before "member"; the ids then keep the order stable within
        // each kind.
        for (const Row& r : store_->all("SELECT target_kind, target_id, allow, deny FROM channel_overrides WHERE "
                                        "channel_id = ? ORDER BY target_kind DESC, target_id",
                                        ch.id))
            list.push_back(Json{{"target_kind", r.str(0)},
                                {"target_id", r.str(1)},
                                {"allow", permissionsWire(static_cast<uint32_t>(r.i64(2)))},
                                {"deny", permissionsWire(static_cast<uint32_t>(r.i64(3)))}});
        return Json{{"overrides", list}};
    });

    addRoute("PUT", "/v1/channels/*/overrides/*/*", Access::User,
             [this, requireManage, overrideTarget](Ctx& c) -> std::optional<Json> {
                 const ChannelRef ch = visibleChannel(c.caps[0], c.me().userId);
                 const std::string me = c.me().userId;
                 requireManage(ch, me);
                 const std::string kind = c.caps[1];
                 const std::string target = overrideTarget(ch, me, kind, c.caps[2]);
                 // Both masks are required, even when zero, because a PUT replaces the whole
                 // override and merges nothing with the old one.
                 const uint32_t allow = permissionsFromWire(requireMember(c.body, "allow"), "allow");
                 const uint32_t deny = permissionsFromWire(requireMember(c.body, "deny"), "deny");
                 // Joining the masks lets one test catch a bit outside ChannelBits in either of
                 // them.
                 if ((allow | deny) & ~perm::ChannelBits)
                     throw validationError("allow", "only the channel permissions can be overridden");
                 if (allow & deny)
                     throw ApiError(400, "OVERRIDE_MASK_CONFLICT", "a permission cannot be both allowed and denied");
                 auto prior = store_->one(
                     "SELECT allow FROM channel_overrides WHERE channel_id = ? AND target_kind = ? AND target_id = ?",
                     ch.id, kind, target);
                 // Just the newly allowed bits are held against the caller's own. If 0b001 was
                 // allowed and 0b011 is sent, added is 0b010, so a caller can keep a bit they lack
                 // but not introduce one. Without a prior row all of allow is new.
                 const uint32_t added = allow & ~static_cast<uint32_t>(prior ? prior->i64(0) : 0);
                 if (added & ~channelPermissionsOf(ch, me))
                     throw ApiError(403, "GRANT_REFUSED", "you cannot allow a permission you do not hold here");
                 countServerEdit(ch.serverId);
                 // SQLite replaces a row that clashes on a unique key, so both masks change in one
                 // statement. Two zero masks still store a row; removing it takes the DELETE
                 // route.
                 store_->run(
                     "INSERT OR REPLACE INTO channel_overrides(channel_id, target_kind, target_id, allow, deny) "
                     "VALUES (?, ?, ?, ?, ?)",
                     ch.id, kind, target, static_cast<int64_t>(allow), static_cast<int64_t>(deny));
                 permissionsChanged(ch.serverId);
                 serverPermissionsNudge(ch.serverId);
                 return std::nullopt;
             });

    addRoute("DELETE", "/v1/channels/*/overrides/*/*", Access::User,
             [this, requireManage, overrideTarget](Ctx& c) -> std::optional<Json> {
                 const ChannelRef ch = visibleChannel(c.caps[0], c.me().userId);
                 requireManage(ch, c.me().userId);
                 // Removing an override is bound by the same rank rules as setting one. It also
                 // limits caps[1] to "role" or "member" before the query uses it.
                 const std::string target = overrideTarget(ch, c.me().userId, c.caps[1], c.caps[2]);
                 countServerEdit(ch.serverId);
                 store_->run("DELETE FROM channel_overrides WHERE channel_id = ? AND target_kind = ? AND target_id = ?",
                             ch.id, c.caps[1], target);
                 // Must directly follow the delete, as another statement in between could alter
                 // the count. Removing an override that is not there succeeds without notifying
                 // anyone.
                 if (store_->changes() > 0) {
                     permissionsChanged(ch.serverId);
                     serverPermissionsNudge(ch.serverId);
                 }
                 return std::nullopt;
             });

    addRoute("GET", "/v1/channels/*/read-all-bots", Access::User, [this](Ctx& c) -> std::optional<Json> {
        // Seeing the channel is enough here; manage_channels is not asked for.
        const ChannelRef ch = visibleChannel(c.caps[0], c.me().userId);
        Json bots = Json::array();
        // Secret channels answer with an empty list instead of an error.
        if (ch.kind != "secret") {
            // The query finds the server's bots with read_all_since set; the check on each row
            // then drops those that cannot view this channel.
            for (const Row& r : store_->all("SELECT user_id FROM server_members WHERE server_id = ? AND is_bot = 1 AND "
                                            "read_all_since IS NOT NULL ORDER BY user_id",
                                            ch.serverId))
                if (channelPermissionsOf(ch, r.str(0)) & perm::ViewChannel) bots.push_back(r.str(0));
        }
        return Json{{"bots", bots}};
    });
}

}  // namespace kavru::devservice
