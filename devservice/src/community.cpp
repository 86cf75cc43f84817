// What every community resource shares: the permission views with their
// cache, path lookups, the JSON forms of servers, members, roles and
// channels, server events, and membership changes.
#include "log.h"
#include "service.h"

#include <QWebSocket>

#include <algorithm>
#include <unordered_set>

namespace kavru::devservice {

// Turns stored servers, roles, channels and memberships into answers about who may do what, and
// into the JSON and live events clients receive. Permission questions go through permissionView,
// which keeps one loaded view per server and reloads it when the stored perm_version differs. Code
// that changes roles, overrides, readers or members must therefore call permissionsChanged, or
// later checks keep using the old view. Removing a member deletes the rows first, then writes the
// new version, then queues nudges to the people affected. Community frames from the socket are
// rate limited and dispatched here as well.
void Service::registerCommunityRoutes() {
    // Continues the counter from the highest version in the store; an empty table gives 0. With 41
    // stored, the next change writes 42. Starting below stored values could hand a server a number
    // that its cached view already carries.
    if (auto top = store_->one("SELECT COALESCE(MAX(perm_version), 0) FROM servers")) permissionVersion_ = top->i64(0);
    registerServerRoutes();
    registerRoleRoutes();
    registerChannelRoutes();
    registerChannelMessageRoutes();
    registerServerInviteRoutes();
    registerSecretChannelRoutes();
    registerBotRoutes();
}

// Returns false when the type is not a community frame, so the caller can tell "not mine" from
// "handled". Refusals leave as ApiError, either from the limit below or from the handler that was
// chosen.
bool Service::handleCommunityFrame(Conn& conn, const std::string& type, const Json& payload) {
    // These four types draw on one "send" allowance per device, so switching between them gains
    // nothing. Edits, deletes and reactions are not counted here. The check comes before dispatch,
    // so a refused frame never reaches its handler.
    if (type == "channel_send" || type == "channel_forward" || type == "secret_send" || type == "command_use") {
        if (auto wait = limits_.hit("send", std::to_string(conn.deviceId), now()))
            throw waitError(429, "rate_limited", "sending too fast", *wait);
    }
    if (type == "channel_send")
        channelSend(conn, payload);
    else if (type == "channel_edit")
        channelEdit(conn, payload);
    else if (type == "channel_delete")
        channelDelete(conn, payload);
    else if (type == "channel_react")
        channelReact(conn, payload);
    else if (type == "channel_forward")
        channelForward(conn, payload);
    else if (type == "secret_send")
        relaySecretSend(conn, payload);
    else if (type == "command_use")
        commandUse(conn, payload);
    else
        return false;
    return true;
}

// ---- permission views ----

// Every change writes a version never used before, so a view loaded inside a
// transaction that was rolled back can never pass for the stored state.
void Service::permissionsChanged(const std::string& serverId) {
    // The counter lives in memory and is not undone by a rollback. If a change writes 8 and is
    // rolled back to 7, the next one writes 9, so a view cached as 8 no longer matches anything.
    // The counter is shared by all servers, so one server's versions can skip numbers.
    store_->run("UPDATE servers SET perm_version = ? WHERE id = ?", ++permissionVersion_, serverId);
}

// Costs one small query when the cached view is current, and five more when it must be rebuilt.
// The returned reference points into the cache: it lasts until a later call reloads the same
// server's view or deleteServer erases it, so do not keep it across a permission change.
Service::PermissionView& Service::permissionView(const std::string& serverId) {
    auto row = store_->one("SELECT perm_version, owner_id FROM servers WHERE id = ?", serverId);
    if (!row) throw ApiError(404, "SERVER_NOT_FOUND", "no such server");
    // Creates an empty slot on first use, hence the null test before the version is compared. The
    // server's existence was checked above, so unknown ids do not leave entries in the map.
    auto& slot = permissionViews_[serverId];
    if (slot && slot->version == row->i64(0)) return *slot;
    auto view = std::make_shared<PermissionView>();
    view->version = row->i64(0);
    view->ownerId = row->str(1);
    for (const Row& r :
         store_->all("SELECT id, position, permissions, is_everyone FROM roles WHERE server_id = ?", serverId))
        view->roles.push_back(LadderRole{r.str(0), r.i64(1), static_cast<uint32_t>(r.i64(2)), r.i64(3) != 0});
    // This creates the entry for each member, including those without roles, and marks the owner.
    // It has to run before the role assignments are read, because those are attached only to
    // entries that already exist.
    for (const Row& r : store_->all("SELECT user_id FROM server_members WHERE server_id = ?", serverId))
        view->members[r.str(0)].owner = r.str(0) == view->ownerId;
    for (const Row& r : store_->all("SELECT user_id, role_id FROM member_roles WHERE server_id = ?", serverId)) {
        auto it = view->members.find(r.str(0));
        // An assignment for someone who is not a member is skipped. Indexing the map instead would
        // create an entry and make that person count as a member.
        if (it != view->members.end()) it->second.roleIds.push_back(r.str(1));
    }
    for (const Row& r :
         store_->all("SELECT o.channel_id, o.target_kind, o.target_id, o.allow, o.deny FROM channel_overrides o "
                     "JOIN channels c ON c.id = o.channel_id WHERE c.server_id = ?",
                     serverId))
        view->overrides[r.str(0)].push_back(
            ChannelOverrideRule{r.str(1), r.str(2), static_cast<uint32_t>(r.i64(3)), static_cast<uint32_t>(r.i64(4))});
    // Readers keep the order in which they were added, with rowid settling equal times.
    for (const Row& r :
         store_->all("SELECT s.channel_id, s.user_id FROM secret_readers s JOIN channels c ON c.id = s.channel_id "
                     "WHERE c.server_id = ? ORDER BY s.added_at, s.rowid",
                     serverId))
        view->readers[r.str(0)].push_back(r.str(1));
    // The slot is replaced only after every query has succeeded. If one throws, the previous view
    // stays with its old version, and the next call tries again.
    slot = std::move(view);
    return *slot;
}

// A non-member gets 0, while an unknown server throws SERVER_NOT_FOUND from permissionView.
// Channel overrides play no part here; use channelPermissionsOf for an action inside a channel.
uint32_t Service::serverPermissionsOf(const std::string& serverId, const std::string& userId) {
    const PermissionView& view = permissionView(serverId);
    auto it = view.members.find(userId);
    if (it == view.members.end()) return 0;
    return serverPermissions(it->second, view.roles);
}

// Branches on the channel kind: secret channels go by their reader list, other kinds by roles
// combined with overrides. A non-member gets 0 in both cases, even if a reader row or a member
// override still names them.
uint32_t Service::channelPermissionsOf(const ChannelRef& channel, const std::string& userId) {
    const PermissionView& view = permissionView(channel.serverId);
    auto it = view.members.find(userId);
    if (it == view.members.end()) return 0;
    if (channel.kind == "secret") {
        // A secret channel has no overrides: its readers hold the server permissions there.
        auto r = view.readers.find(channel.id);
        const bool reader =
            r != view.readers.end() && std::find(r->second.begin(), r->second.end(), userId) != r->second.end();
        // ViewChannel is added for a reader even when their roles lack it. A member who is not a
        // reader gets 0 whatever their roles grant, which is why visibleChannel needs a separate
        // test for channel managers.
        return reader ? serverPermissions(it->second, view.roles) | perm::ViewChannel : 0;
    }
    // An empty list that outlives the call, used for channels without overrides. It avoids
    // inserting an entry into the view, which is const here.
    static const std::vector<ChannelOverrideRule> none;
    auto o = view.overrides.find(channel.id);
    return channelPermissions(userId, it->second, view.roles, o == view.overrides.end() ? none : o->second);
}

// The result is stored inside the permission view, so it disappears with it when the version
// changes and needs no invalidation of its own. The caller receives a copy that stays valid after
// a reload.
std::vector<std::string> Service::channelViewers(const ChannelRef& channel) {
    PermissionView& view = permissionView(channel.serverId);
    auto cached = view.viewers.find(channel.id);
    if (cached != view.viewers.end()) return cached->second;
    std::vector<std::string> out;
    // channelPermissionsOf looks the view up again for each member. Nothing in the loop changes
    // the version, so it finds this same view and the iteration stays valid. A permission change
    // made inside the loop could replace the view being walked.
    for (const auto& [userId, _] : view.members)
        if (channelPermissionsOf(channel, userId) & perm::ViewChannel) out.push_back(userId);
    view.viewers[channel.id] = out;
    return out;
}

// A non-member gets a default Rank rather than an error, so callers that must tell the two apart
// check membership first, as communityVoiceModeration does.
Rank Service::rankIn(const std::string& serverId, const std::string& userId) {
    const PermissionView& view = permissionView(serverId);
    auto it = view.members.find(userId);
    if (it == view.members.end()) return Rank{};
    return rankOf(it->second, view.roles);
}

// Reads the table rather than the view, because callers need join order and the view's member map
// does not record it. Equal join times fall back to user_id, which keeps the order stable.
std::vector<std::string> Service::serverMemberIds(const std::string& serverId) {
    std::vector<std::string> out;
    for (const Row& r :
         store_->all("SELECT user_id FROM server_members WHERE server_id = ? ORDER BY joined_at, user_id", serverId))
        out.push_back(r.str(0));
    return out;
}

// Asks the table directly, without loading a view. An unknown server gives false here, where the
// permission methods would throw, so this is the check to make first on an id that came from a
// client.
bool Service::isServerMember(const std::string& serverId, const std::string& userId) {
    return store_->one("SELECT 1 FROM server_members WHERE server_id = ? AND user_id = ?", serverId, userId)
        .has_value();
}

// Goes by the bots table, not by the is_bot mark on a membership. deleteBot keeps the row, so a
// deleted bot still counts as one.
bool Service::isBotUser(const std::string& userId) {
    return store_->one("SELECT 1 FROM bots WHERE user_id = ?", userId).has_value();
}

// Gives an empty string when the server does not exist, rather than throwing.
std::string Service::serverOwner(const std::string& serverId) {
    auto r = store_->one("SELECT owner_id FROM servers WHERE id = ?", serverId);
    return r ? r->str(0) : std::string();
}

// False also covers a server that does not exist, so this cannot serve as an existence check.
bool Service::takenDown(const std::string& serverId) {
    return store_->one("SELECT 1 FROM servers WHERE id = ? AND taken_down_at IS NOT NULL", serverId).has_value();
}

// ---- lookups ----

std::string Service::memberServer(const std::string& segment, const std::string& userId) {
    // Ids are compared as text, so the path segment is brought to the canonical lower-case form
    // before any lookup.
    const std::string id = lower(segment);
    // A malformed id, an unknown server and a server the caller has not joined give the same 404,
    // so the reply does not reveal that a server exists.
    if (!isUuid(id) || !isServerMember(id, userId)) throw ApiError(404, "SERVER_NOT_FOUND", "no such server");
    return id;
}

// A plain lookup with no permission check. Requests made on behalf of a user go through
// visibleChannel or test the permissions themselves.
std::optional<Service::ChannelRef> Service::channelById(const std::string& channelId) {
    auto r = store_->one("SELECT id, server_id, kind, name FROM channels WHERE id = ?", channelId);
    if (!r) return std::nullopt;
    return ChannelRef{r->str(0), r->str(1), r->str(2), r->str(3)};
}

// A channel the caller can see: a member who views it, or, for a secret
// channel, a reader or someone who manages channels (to add themselves).
Service::ChannelRef Service::visibleChannel(const std::string& segment, const std::string& userId) {
    const std::string id = lower(segment);
    std::optional<ChannelRef> channel;
    if (isUuid(id)) channel = channelById(id);
    // Membership is settled before permissions are read. This refusal and the one for a hidden
    // channel are identical, so an outsider and a member without access learn equally little.
    if (!channel || !isServerMember(channel->serverId, userId))
        throw ApiError(404, "CHANNEL_NOT_FOUND", "no such channel");
    bool visible = channelPermissionsOf(*channel, userId) & perm::ViewChannel;
    // Managers who are not readers hold 0 in a secret channel, so the server-wide permission is
    // consulted instead. This only makes the channel findable: channelPermissionsOf still reports
    // 0 for them.
    if (!visible && channel->kind == "secret")
        visible = serverPermissionsOf(channel->serverId, userId) & perm::ManageChannels;
    if (!visible) throw ApiError(404, "CHANNEL_NOT_FOUND", "no such channel");
    return *channel;
}

void Service::requirePermission(uint32_t held, uint32_t needed) {
    // All needed bits must be held, not just one of them. With needed 0b110 and held 0b010 the
    // masked value is 0b010, which differs from 0b110, so the call is refused.
    if ((held & needed) != needed) throw ApiError(403, "FORBIDDEN", "you lack the permission for this");
}

// The allowance is keyed by server, so everyone who edits the same server draws on one shared
// count.
void Service::countServerEdit(const std::string& serverId) {
    checkRateLimit("server_edits", serverId, "SERVER_EDITS_LIMITED", 429);
}

// ---- JSON forms ----

Json Service::serverJson(const std::string& serverId, const std::string& viewer) {
    auto r = store_->one(
        "SELECT id, name, owner_id, icon, created_at, taken_down_at, taken_down_reason FROM servers WHERE id = ?",
        serverId);
    if (!r) throw ApiError(404, "SERVER_NOT_FOUND", "no such server");
    Json s = Json::object();
    s["id"] = r->str(0);
    s["name"] = r->str(1);
    s["owner_id"] = r->str(2);
    s["icon"] = r->isNull(3) ? Json(nullptr) : Json(r->str(3));
    s["created_at"] = isoTime(r->i64(4));
    // Compares with owner_id only; membership is not checked here. For a viewer outside the server
    // this reads "member" while the permissions come out as 0.
    s["role"] = r->str(2) == viewer ? "owner" : "member";
    s["permissions"] = permissionsWire(serverPermissionsOf(serverId, viewer));
    s["taken_down"] = r->isNull(5) ? Json(nullptr) : Json{{"since", isoTime(r->i64(5))}, {"reason", r->str(6)}};
    return s;
}

// Combines the membership row with the account's public fields from userObject. The bot keys are
// added only for bots, so readers of this JSON should test is_bot before using them.
Json Service::memberJson(const std::string& serverId, const std::string& userId) {
    auto m = store_->one(
        "SELECT joined_at, is_bot, added_by, read_all_since, read_all_by FROM server_members "
        "WHERE server_id = ? AND user_id = ?",
        serverId, userId);
    if (!m) throw ApiError(404, "MEMBER_NOT_FOUND", "not a member of this server");
    Json face = userObject(userId, std::string());
    Json j = Json::object();
    j["user_id"] = userId;
    j["role"] = serverOwner(serverId) == userId ? "owner" : "member";
    j["username"] = face["username"];
    j["display_name"] = face["display_name"];
    j["avatar"] = face["avatar"];
    j["joined_at"] = isoTime(m->i64(0));
    Json roleIds = Json::array();
    // Highest role first. The join leaves out assignments whose role no longer exists.
    for (const Row& r : store_->all("SELECT mr.role_id FROM member_roles mr JOIN roles ro ON ro.id = mr.role_id "
                                    "WHERE mr.server_id = ? AND mr.user_id = ? ORDER BY ro.position DESC",
                                    serverId, userId))
        roleIds.push_back(r.str(0));
    j["role_ids"] = roleIds;
    const bool bot = m->i64(1) != 0;
    j["is_bot"] = bot;
    j["deleted"] = face["deleted"];
    if (bot) {
        auto b = store_->one("SELECT ask_read_all, switched_off_at, commands FROM bots WHERE user_id = ?", userId);
        // Writes three keys for one person: "added_by" yields added_by, added_by_username and
        // added_by_deleted. Without an id they are null, null and false; an account that has no
        // username gives null for the name.
        auto named = [&](const char* key, const std::optional<std::string>& id) {
            j[key] = id ? Json(*id) : Json(nullptr);
            const std::string base = std::string(key);
            j[base + "_username"] = id && !usernameOf(*id).empty() ? Json(usernameOf(*id)) : Json(nullptr);
            j[base + "_deleted"] = id && userDeleted(*id);
        };
        // read_all has no column of its own: it is on exactly when read_all_since holds a time.
        j["read_all"] = !m->isNull(3);
        j["read_all_since"] = m->isNull(3) ? Json(nullptr) : Json(isoTime(m->i64(3)));
        j["switched_off"] = b && !b->isNull(1);
        j["asks_read_all"] = b && b->i64(0) != 0;
        named("added_by", m->optStr(2));
        named("read_all_by", m->optStr(4));
        auto role = store_->one("SELECT id FROM roles WHERE server_id = ? AND bot_id = ?", serverId, userId);
        j["bot_role_id"] = role ? Json(role->str(0)) : Json(nullptr);
        // Parsing runs with exceptions off, so malformed stored text gives a discarded value
        // instead of a throw. That is not an array, and the count becomes 0.
        Json commands = b ? Json::parse(b->str(2), nullptr, false) : Json::array();
        j["command_count"] = commands.is_array() ? commands.size() : 0;
    }
    return j;
}

// Columns are read by position, so each query that feeds this must select them in the order listed
// below. A swapped column would put a value under the wrong key.
Json Service::roleJson(const Row& r) {
    // r: id, name, color, position, permissions, display_separately, mentionable, is_everyone, bot_id
    Json j = Json::object();
    j["id"] = r.str(0);
    j["name"] = r.str(1);
    j["color"] = r.isNull(2) ? Json(nullptr) : Json(r.i64(2));
    j["position"] = r.i64(3);
    j["permissions"] = permissionsWire(static_cast<uint32_t>(r.i64(4)));
    j["display_separately"] = r.i64(5) != 0;
    j["mentionable"] = r.i64(6) != 0;
    j["is_everyone"] = r.i64(7) != 0;
    j["bot_id"] = r.isNull(8) ? Json(nullptr) : Json(r.str(8));
    return j;
}

Json Service::readerListJson(const ChannelRef& channel, const std::string& viewer) {
    const std::vector<std::string> readers = secretReaders(channel.id);
    auto rev = store_->one("SELECT reader_revision FROM channels WHERE id = ?", channel.id);
    Json j = Json::object();
    j["channel_id"] = channel.id;
    j["server_id"] = channel.serverId;
    j["readers"] = readers;
    j["reader_revision"] = rev ? rev->i64(0) : 0;
    j["is_reader"] = std::find(readers.begin(), readers.end(), viewer) != readers.end();
    Json moderators = Json::array();
    // For a reader of a secret channel, channelPermissionsOf starts from the server permissions,
    // so this picks the readers whose roles let them manage messages. Channel managers who are not
    // readers do not appear.
    for (const std::string& u : readers)
        if (channelPermissionsOf(channel, u) & perm::ManageMessages) moderators.push_back(u);
    j["manage_messages"] = moderators;
    return j;
}

Json Service::channelJson(const ChannelRef& channel, const std::string& viewer) {
    // Read again by id because ChannelRef carries no position. A channel deleted since the
    // reference was made gives a 404 here.
    auto r = store_->one("SELECT id, server_id, kind, name, position FROM channels WHERE id = ?", channel.id);
    if (!r) throw ApiError(404, "CHANNEL_NOT_FOUND", "no such channel");
    Json j = Json::object();
    j["id"] = r->str(0);
    j["server_id"] = r->str(1);
    j["kind"] = r->str(2);
    j["name"] = r->str(3);
    j["position"] = r->i64(4);
    j["permissions"] = permissionsWire(channelPermissionsOf(channel, viewer));
    if (channel.kind == "secret") {
        Json readers = readerListJson(channel, viewer);
        // Copies only what is specific to readers. The list's channel_id and server_id are left
        // behind, since this object already has them as id and server_id.
        for (const char* k : {"readers", "reader_revision", "is_reader", "manage_messages"}) j[k] = readers[k];
    }
    return j;
}

// Picks the fields shown beside a message from the account as the given viewer sees it, leaving
// out whatever else userObject returns.
Json Service::senderFacts(const std::string& userId, const std::string& viewer) {
    Json face = userObject(userId, viewer);
    Json j = Json::object();
    j["username"] = face["username"];
    j["display_name"] = face["display_name"];
    j["avatar"] = face["avatar"];
    j["is_bot"] = face["is_bot"];
    j["deleted"] = face["deleted"];
    return j;
}

// ---- events ----

// Live only: the connected devices of those users take the frame now.
void Service::emitToUsers(const std::vector<std::string>& users, const std::string& type, const Json& payload) {
    // The set makes each lookup cheap while all connections are scanned, and absorbs duplicate
    // user ids. A user with three connected devices contributes three device ids; one with none is
    // passed over and nothing is stored for later.
    const std::unordered_set<std::string> audience(users.begin(), users.end());
    std::vector<int64_t> devices;
    for (const auto& [_, conn] : conns_)
        if (audience.count(conn.userId)) devices.push_back(conn.deviceId);
    if (devices.empty()) return;
    // The frame is serialised once and shared by all receiving devices. It is queued in fx_ here,
    // not written to a socket.
    fx_.fanout.emplace_back(std::move(devices),
                            std::make_shared<const QString>(QString::fromStdString(jsonFrame(type.c_str(), payload))));
}

void Service::emitToServer(const std::string& serverId, const std::string& type, const Json& payload,
                           const std::vector<std::string>& also) {
    // The audience is the membership at this moment. Someone just removed is no longer in it and
    // must be named in `also`; a name already present is not added twice.
    std::vector<std::string> users = serverMemberIds(serverId);
    for (const std::string& u : also)
        if (std::find(users.begin(), users.end(), u) == users.end()) users.push_back(u);
    emitToUsers(users, type, payload);
}

void Service::serverPermissionsNudge(const std::string& serverId, const std::vector<std::string>& also) {
    emitToServer(serverId, "server_permissions_changed", Json{{"server_id", serverId}}, also);
}

void Service::serverMembersNudge(const std::string& serverId) {
    emitToServer(serverId, "server_members_changed", Json{{"server_id", serverId}});
}

// ---- membership ----

void Service::addServerMember(const std::string& serverId, const std::string& userId, bool isBot,
                              const std::optional<std::string>& addedBy) {
    store_->run("INSERT INTO server_members(server_id, user_id, joined_at, is_bot, added_by) VALUES (?, ?, ?, ?, ?)",
                serverId, userId, now(), isBot ? 1 : 0, addedBy);
    // Without a new version, a cached view would still lack this member and give them 0
    // permissions. No event is sent from here.
    permissionsChanged(serverId);
}

// Ends a membership at once: roles, reader places (announced to the
// readers), and the member's own settings in the server go with it.
void Service::removeServerMember(const std::string& serverId, const std::string& userId, const std::string& byUserId) {
    // The voice seat ends while the membership and its roles are still stored.
    endVoiceSeatIn(serverId, userId);
    for (const Row& r : store_->all("SELECT c.id FROM channels c JOIN secret_readers s ON s.channel_id = c.id "
                                    "WHERE c.server_id = ? AND s.user_id = ?",
                                    serverId, userId)) {
        auto channel = channelById(r.str(0));
        // Taken before the delete, so announceReaders receives the list that still includes the
        // person leaving and can work out the change.
        const std::vector<std::string> before = secretReaders(channel->id);
        store_->run("DELETE FROM secret_readers WHERE channel_id = ? AND user_id = ?", channel->id, userId);
        announceReaders(*channel, before, byUserId, false);
    }
    store_->run("DELETE FROM member_roles WHERE server_id = ? AND user_id = ?", serverId, userId);
    store_->run("DELETE FROM server_members WHERE server_id = ? AND user_id = ?", serverId, userId);
    store_->run(
        "DELETE FROM channel_overrides WHERE target_kind = 'member' AND target_id = ? AND channel_id IN "
        "(SELECT id FROM channels WHERE server_id = ?)",
        userId, serverId);
    store_->run(
        "DELETE FROM read_positions WHERE user_id = ? AND channel_id IN (SELECT id FROM channels WHERE server_id = ?)",
        userId, serverId);
    store_->run(
        "DELETE FROM notification_levels WHERE user_id = ? AND ((scope = 'server' AND target_id = ?) OR "
        "(scope = 'channel' AND target_id IN (SELECT id FROM channels WHERE server_id = ?)))",
        userId, serverId, serverId);
    // A bot's own role in this server goes with it. For people there is no such role, so the
    // delete is skipped.
    if (isBotUser(userId)) store_->run("DELETE FROM roles WHERE server_id = ? AND bot_id = ?", serverId, userId);
    // One new version after all the deletes covers them together. Writing it earlier would let a
    // view loaded in between be cached with rows that are about to go.
    permissionsChanged(serverId);
    // The removed user is passed explicitly because the member list no longer contains them, yet
    // their devices must learn that access has ended.
    serverPermissionsNudge(serverId, {userId});
    serverMembersNudge(serverId);
}

void Service::deleteServer(const std::string& serverId) {
    // Collected before the server row goes, because the closing event is addressed to these people
    // and the membership is not read again.
    const std::vector<std::string> members = serverMemberIds(serverId);
    for (const Row& r : store_->all("SELECT id, kind FROM channels WHERE server_id = ?", serverId)) {
        auto channel = channelById(r.str(0));
        if (channel->kind == "secret") {
            // Secret and voice channels are wound up while their rows can still be read. The last
            // argument is true here and false when a single reader leaves.
            announceReaders(*channel, secretReaders(channel->id), {}, true);
        } else if (channel->kind == "voice") {
            closeVoiceChannel(channel->id);
        }
    }
    store_->run("DELETE FROM servers WHERE id = ?", serverId);
    dropPicture("server", serverId);
    permissionViews_.erase(serverId);
    // Uses the saved list with emitToUsers, since emitToServer would look the members up afresh
    // after the deletion.
    emitToUsers(members, "server_permissions_changed", Json{{"server_id", serverId}});
}

// The bot leaves each server through removeServerMember, so readers and members there are told.
// The account row is then blanked and marked deleted, not removed, so lookups by id still find it.
void Service::deleteBot(const std::string& botId, const std::string& byUserId) {
    for (const Row& m : store_->all("SELECT server_id FROM server_members WHERE user_id = ?", botId))
        removeServerMember(m.str(0), botId, byUserId);
    dropPicture("user", botId);
    // A deleted bot's @name stays taken.
    store_->run(
        "INSERT OR IGNORE INTO retired_bot_usernames(username) SELECT username FROM users WHERE id = ? AND username IS "
        "NOT NULL",
        botId);
    // Must follow the insert above, which reads the username that this statement sets to NULL. In
    // the opposite order there would be no name left to retire.
    store_->run("UPDATE users SET deleted_at = ?, username = NULL, display_name = NULL, avatar = NULL WHERE id = ?",
                now(), botId);
    store_->run("UPDATE bots SET verifier = '' WHERE user_id = ?", botId);
    closeBotSocket(botId, "deleted");
}

// The user's bots go first, in whatever servers they are, and then the user's own memberships.
// Bots already deleted are skipped, so their deletion time is not overwritten. The owner_id of a
// server is not changed here.
void Service::endCommunityPresence(const std::string& userId) {
    for (const Row& r :
         store_->all("SELECT b.user_id FROM bots b JOIN users u ON u.id = b.user_id WHERE b.maker_id = ? AND "
                     "u.deleted_at IS NULL",
                     userId))
        deleteBot(r.str(0), userId);
    for (const Row& m : store_->all("SELECT server_id FROM server_members WHERE user_id = ?", userId))
        removeServerMember(m.str(0), userId, userId);
}

Json Service::mutualServers(const std::string& userId, const std::string& viewer) {
    Json items = Json::array();
    int64_t total = 0;
    // Looking at oneself gives an empty list and a total of 0, rather than every server one
    // belongs to.
    if (userId != viewer) {
        for (const Row& r :
             store_->all("SELECT s.id, s.name, s.icon FROM servers s JOIN server_members a ON a.server_id = s.id "
                         "JOIN server_members b ON b.server_id = s.id WHERE a.user_id = ? AND b.user_id = ? "
                         "ORDER BY s.name, s.id",
                         userId, viewer)) {
            ++total;
            // Only the first 20 by name are listed, but counting goes on: with 25 shared servers
            // the reply holds 20 items and a total of 25.
            if (items.size() >= 20) continue;
            items.push_back(
                Json{{"id", r.str(0)}, {"name", r.str(1)}, {"icon", r.isNull(2) ? Json(nullptr) : Json(r.str(2))}});
        }
    }
    return Json{{"items", items}, {"total", total}};
}

// The result is an array in each case: someone who is not a bot, malformed stored text and JSON of
// another type all give an empty one.
Json Service::botCommandsOf(const std::string& userId) {
    auto r = store_->one("SELECT commands FROM bots WHERE user_id = ?", userId);
    Json commands = r ? Json::parse(r->str(0), nullptr, false) : Json::array();
    return commands.is_array() ? commands : Json::array();
}

// Without a row of their own, a maker gets the default limit and counts as not revoked.
Json Service::makerApproval(const std::string& userId) {
    auto r = store_->one("SELECT bot_limit, revoked FROM maker_allowances WHERE user_id = ?", userId);
    return Json{{"limit", r ? r->i64(0) : defaultMakerLimit_}, {"revoked", r && r->i64(1) != 0}};
}

Json Service::deletionFacts(const std::string& userId) {
    auto face = [this](const std::string& id) {
        Json f = userObject(id, std::string());
        return Json{
            {"user_id", id}, {"username", f["username"]}, {"display_name", f["display_name"]}, {"avatar", f["avatar"]}};
    };
    Json servers = Json::array();
    for (const Row& r : store_->all(
             "SELECT id, name, icon, taken_down_at FROM servers WHERE owner_id = ? ORDER BY created_at", userId)) {
        Json candidates = Json::array();
        // The members listed with each owned server leave out the owner, bots and deleted
        // accounts, longest-standing first.
        for (const Row& m : store_->all(
                 "SELECT m.user_id FROM server_members m JOIN users u ON u.id = m.user_id WHERE m.server_id = ? AND "
                 "m.user_id <> ? AND m.is_bot = 0 AND u.deleted_at IS NULL ORDER BY m.joined_at",
                 r.str(0), userId))
            candidates.push_back(face(m.str(0)));
        servers.push_back(Json{{"id", r.str(0)},
                               {"name", r.str(1)},
                               {"icon", r.isNull(2) ? Json(nullptr) : Json(r.str(2))},
                               {"taken_down", !r.isNull(3)},
                               {"members", candidates}});
    }
    Json bots = Json::array();
    for (const Row& r :
         store_->all("SELECT u.id, u.username, u.display_name FROM bots b JOIN users u ON u.id = b.user_id WHERE "
                     "b.maker_id = ? AND u.deleted_at IS NULL ORDER BY b.created_at",
                     userId))
        bots.push_back(Json{{"id", r.str(0)},
                            {"username", r.isNull(1) ? Json(nullptr) : Json(r.str(1))},
                            {"display_name", r.isNull(2) ? Json(nullptr) : Json(r.str(2))}});
    return Json{{"servers", servers}, {"bots", bots}};
}

}  // namespace kavru::devservice
