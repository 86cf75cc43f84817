// Conversations: direct ensure, groups with members, renames, leaving and
// invite links.
#include "service.h"

#include <QString>

#include <algorithm>

namespace kavru::devservice {

namespace {

// Serves the conversation routes: opening direct chats, creating and renaming groups, listing,
// adding and removing members, and making and accepting invite links. A handler checks the path id
// and membership first, then the rules on blocks, size and rate, then writes rows, and last queues
// an event for each active device of the people concerned. Routes share a few lambdas for the JSON
// form, the membership check and the adding of members. The admin of a group is recorded twice, in
// conversations.admin_id and in the member's role, and the two must change together.
constexpr int64_t kMaxGroupMembers = 256;
// Comes to 604,800,000 milliseconds, seven days, in the same unit as now(), to which it is added.
constexpr int64_t kInviteLifetimeMs = 7LL * 86'400'000;

// A malformed id gets the same 404 as a conversation the caller is not in. The id is lowercased so
// that it matches the stored form.
std::string convPathId(const std::string& segment) {
    if (!isUuid(segment)) throw notFound("no such conversation");
    return lower(segment);
}

// A group name travels as base64 of its UTF-8 bytes: 1 to 100 characters
// once trimmed. Returns false for an empty name.
bool checkGroupName(const std::string& encoded, bool allowEmpty) {
    auto bytes = fromBase64(encoded);
    if (!bytes) throw ApiError(400, "NAME_INVALID", "the group name is not valid base64");
    const QByteArray raw(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    const QString name = QString::fromUtf8(raw);
    // Decoding replaces invalid sequences with U+FFFD, so encoding again gives different bytes.
    // The single byte FF, for example, comes back as EF BF BD and is refused.
    if (name.toUtf8() != raw) throw ApiError(400, "NAME_INVALID", "the group name is not valid UTF-8");
    // Trimming serves only the checks here; callers store the encoded name as it was sent, outer
    // spaces included.
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty()) {
        // Group creation allows a blank name and treats it as no name, while renaming does not.
        if (allowEmpty) return false;
        throw ApiError(400, "NAME_INVALID", "names must be 1 to 100 characters");
    }
    // size() counts UTF-16 units, so an emoji outside the Basic Multilingual Plane uses two of the
    // 100.
    if (trimmedName.size() > 100) throw ApiError(400, "NAME_INVALID", "names must be 1 to 100 characters");
    return true;
}

}  // namespace

// The lambdas below are captured by value in the handlers, which run after this function has
// returned; capturing them by reference would leave the handlers with dangling references.
void Service::registerConversationRoutes() {
    // Builds a conversation as one viewer sees it. The viewer matters for direct chats, where the
    // peer is whichever member is not the viewer. It does not check membership, so callers pass
    // ids they have already tied to the viewer.
    auto conversationJson = [this](const std::string& id, const std::string& viewer) {
        auto r = store_->one(
            "SELECT id, kind, created_at, admin_id, group_name_enc, icon, last_activity FROM conversations WHERE id = "
            "?",
            id);
        if (!r) throw notFound("no such conversation");
        Json c = Json::object();
        c["id"] = r->str(0);
        c["conv_type"] = r->str(1);
        c["created_at"] = isoTime(r->i64(2));
        if (r->str(1) == "group") {
            c["group_admin_id"] = r->isNull(3) ? Json(nullptr) : Json(r->str(3));
            c["group_name_enc"] = r->isNull(4) ? Json(nullptr) : Json(r->str(4));
            c["icon"] = r->isNull(5) ? Json(nullptr) : Json(r->str(5));
        } else {
            // Stays empty when the viewer is the only member left; peer_deleted is then false
            // without a lookup.
            std::string peer;
            for (const std::string& m : membersOf(id))
                if (m != viewer) peer = m;
            c["peer_user_id"] = peer;
            c["peer_deleted"] = !peer.empty() && userDeleted(peer);
        }
        // The key is left out when there has been no activity, and the value is the raw stored
        // number, unlike created_at, which is sent as ISO text.
        if (!r->isNull(6)) c["last_activity_ts"] = r->i64(6);
        return c;
    };

    // Throws the same 404 for a stranger as for an unknown conversation, so the reply does not
    // reveal that the id exists. Returns the kind, which the group-only routes compare with
    // "group".
    auto requireMemberOf = [this](const std::string& conversationId, const std::string& userId) {
        if (!isMember(conversationId, userId)) throw notFound("no such conversation");
        auto kind = store_->one("SELECT kind FROM conversations WHERE id = ?", conversationId);
        return kind ? kind->str(0) : std::string();
    };

    // Tells the audience that someone joined, left or was removed. The caller supplies the
    // audience because the right moment to read the member list differs: after the insert for a
    // newcomer, before the delete for a leaver.
    auto memberChanged = [this](const std::string& conversationId, const std::string& action, const std::string& userId,
                                const std::string& byUserId, const std::vector<std::string>& audience) {
        Json payload = Json::object();
        payload["conversation_id"] = conversationId;
        payload["action"] = action;
        payload["user_id"] = userId;
        const std::string name = usernameOf(userId);
        payload["username"] = name.empty() ? Json(nullptr) : Json(name);
        payload["by_user_id"] = byUserId;
        // Made once per event, so every device receives the same message_id.
        payload["message_id"] = newUuid();
        for (const std::string& u : audience)
            for (int64_t d : activeDevices(u)) emitDurable(d, "member_changed", payload);
    };

    // Adds one member and announces it. It checks only the group's size; both routes that use it
    // first make sure that the user is not yet a member and that no block stands in the way.
    auto addMember = [this, memberChanged](const std::string& conversationId, const std::string& userId,
                                           const std::string& by) {
        const int64_t count =
            store_->one("SELECT COUNT(*) FROM members WHERE conversation_id = ?", conversationId)->i64(0);
        // The count is taken before the insert: with 255 members the newcomer becomes the 256th,
        // with 256 the call is refused.
        if (count >= kMaxGroupMembers)
            throw ApiError(409, "GROUP_FULL", "this group is full", Json{{"max", kMaxGroupMembers}});
        store_->run("INSERT INTO members(conversation_id, user_id, role, joined_at) VALUES (?, ?, 'member', ?)",
                    conversationId, userId, now());
        // membersOf is read after the insert, so the newcomer's own devices get the event too.
        memberChanged(conversationId, "added", userId, by, membersOf(conversationId));
    };

    addRoute("GET", "/v1/conversations", Access::User, [this, conversationJson](Ctx& c) -> std::optional<Json> {
        Json list = Json::array();
        // A conversation without activity is sorted by its creation time, so a new, empty chat
        // still appears near the top.
        for (const Row& r : store_->all(
                 "SELECT c.id FROM conversations c JOIN members m ON m.conversation_id = c.id WHERE m.user_id = ? "
                 "ORDER BY COALESCE(c.last_activity, c.created_at) DESC",
                 c.me().userId))
            list.push_back(conversationJson(r.str(0), c.me().userId));
        return Json{{"conversations", list}};
    });

    addRoute("POST", "/v1/conversations", Access::User, [this, conversationJson](Ctx& c) -> std::optional<Json> {
        const Json& b = c.body;
        const std::string me = c.me().userId;
        const auto type = optString(b, "type", 16);
        const int64_t t = now();
        // A request without a type is taken as a direct chat.
        if (!type || *type == "direct") {
            const std::string peer = reqUuid(b, "participant_id");
            if (peer == me) throw validationError("participant_id", "must be someone else");
            // Looks for any users row, whatever its state; a deleted account is dealt with
            // separately below, with its own 410.
            if (!store_->one("SELECT 1 FROM users WHERE id = ?", peer))
                throw ApiError(404, "PARTICIPANT_NOT_FOUND", "that account does not exist");
            // The two ids are put in sorted order, so a pair has one key whoever starts the chat:
            // A opening with B and B opening with A both give "A:B".
            const std::string key = std::min(me, peer) + ":" + std::max(me, peer);
            // An existing chat is returned before the deletion and block checks, so it can still
            // be opened after the peer was deleted or blocked. No event is sent in this case.
            if (auto existing = store_->one("SELECT id FROM conversations WHERE direct_key = ?", key))
                return conversationJson(existing->str(0), me);
            if (userDeleted(peer)) throw ApiError(410, "ACCOUNT_DELETED", "that account was deleted");
            if (isBlocked(me, peer)) throw ApiError(403, "PEER_BLOCKED", "you blocked this person");
            if (isBlocked(peer, me)) throw forbidden("you cannot start a chat with this person");
            const std::string id = newUuid();
            store_->run(
                "INSERT INTO conversations(id, kind, created_at, created_by, direct_key) VALUES (?, 'direct', ?, ?, ?)",
                id, t, me, key);
            store_->run("INSERT INTO members(conversation_id, user_id, role, joined_at) VALUES (?, ?, 'member', ?)", id,
                        me, t);
            store_->run("INSERT INTO members(conversation_id, user_id, role, joined_at) VALUES (?, ?, 'member', ?)", id,
                        peer, t);
            // The payload describes both people, so the same one suits either side. It also goes
            // to the creator's own active devices.
            Json payload = Json::object();
            payload["conversation_id"] = id;
            payload["created_by"] = me;
            payload["created_by_username"] = usernameOf(me);
            payload["created_by_display_name"] = displayNameOf(me) ? Json(*displayNameOf(me)) : Json(nullptr);
            payload["participant_id"] = peer;
            payload["participant_username"] = usernameOf(peer);
            payload["participant_display_name"] = displayNameOf(peer) ? Json(*displayNameOf(peer)) : Json(nullptr);
            payload["created_at"] = isoTime(t);
            payload["message_id"] = newUuid();
            for (const std::string& u : {me, peer})
                for (int64_t d : activeDevices(u)) emitDurable(d, "direct_created", payload);
            return conversationJson(id, me);
        }
        if (*type != "group") throw validationError("type", "must be \"direct\" or \"group\"");
        // A missing or blank name leaves named false, and the group is then stored and announced
        // with a null name.
        const auto nameEnc = optString(b, "group_name_enc", 1024);
        bool named = false;
        if (nameEnc) named = checkGroupName(*nameEnc, true);
        const Json& ids = reqArray(b, "member_ids", kMaxGroupMembers);
        // The creator is put in first, which the loops below rely on, and the search before each
        // push drops repeats. If A sends [B, B, A], the list becomes A, B.
        std::vector<std::string> members{me};
        for (const Json& v : ids) {
            if (!v.is_string() || !isUuid(v.get<std::string>()))
                throw validationError("member_ids", "must hold user ids");
            const std::string id = lower(v.get<std::string>());
            if (std::find(members.begin(), members.end(), id) == members.end()) members.push_back(id);
        }
        // The array may hold 256 ids, but the creator counts as well: 256 different other people
        // make 257 and are refused.
        if (static_cast<int64_t>(members.size()) > kMaxGroupMembers)
            throw ApiError(409, "GROUP_FULL", "a group holds at most 256 people", Json{{"max", kMaxGroupMembers}});
        // Starts at 1 to skip the creator. When the creator has blocked someone, the error names
        // that person; when the block is the other way round, it does not say who.
        for (size_t i = 1; i < members.size(); ++i) {
            if (!userExists(members[i]))
                throw ApiError(404, "PARTICIPANT_NOT_FOUND", "an account on the list does not exist",
                               Json{{"user_id", members[i]}});
            if (isBlocked(me, members[i]))
                throw ApiError(403, "PEER_BLOCKED", "you blocked someone on the list", Json{{"user_id", members[i]}});
            if (isBlocked(members[i], me)) throw forbidden("someone on the list cannot be added");
        }
        // Comes after the checks on the list, so a request refused above never reaches the rate
        // limit.
        checkRateLimit("group_creates", me, "GROUP_CREATES_LIMITED", 429);
        const std::string id = newUuid();
        store_->run(
            "INSERT INTO conversations(id, kind, created_at, created_by, group_name_enc, admin_id) VALUES (?, 'group', "
            "?, ?, ?, ?)",
            id, t, me, named ? nameEnc : std::optional<std::string>{}, me);
        // The creator's role must agree with the admin_id written just above. All rows share one
        // joined_at, so only their insertion order tells these first members apart.
        for (const std::string& m : members)
            store_->run("INSERT INTO members(conversation_id, user_id, role, joined_at) VALUES (?, ?, ?, ?)", id, m,
                        std::string(m == me ? "admin" : "member"), t);
        Json payload = Json::object();
        payload["conversation_id"] = id;
        payload["created_by"] = me;
        payload["created_by_username"] = usernameOf(me);
        payload["group_name_enc"] = named ? Json(*nameEnc) : Json(nullptr);
        payload["member_ids"] = members;
        payload["created_at"] = isoTime(t);
        payload["message_id"] = newUuid();
        for (const std::string& u : members)
            for (int64_t d : activeDevices(u)) emitDurable(d, "group_created", payload);
        return conversationJson(id, me);
    });

    addRoute("PUT", "/v1/conversations/*", Access::User, [this, requireMemberOf](Ctx& c) -> std::optional<Json> {
        const std::string id = convPathId(c.caps[0]);
        // Membership is enough to rename a group; the admin is not asked for.
        if (requireMemberOf(id, c.me().userId) != "group")
            throw ApiError(400, "NOT_A_GROUP", "only a group has a name");
        const std::string nameEnc = reqString(c.body, "group_name_enc", 1024);
        // The result can be ignored: with allowEmpty false, a blank name throws and does not
        // return false.
        checkGroupName(nameEnc, false);
        store_->run("UPDATE conversations SET group_name_enc = ? WHERE id = ?", nameEnc, id);
        Json payload = Json::object();
        payload["conversation_id"] = id;
        payload["group_name_enc"] = nameEnc;
        payload["message_id"] = newUuid();
        for (const std::string& u : membersOf(id))
            for (int64_t d : activeDevices(u)) emitDurable(d, "group_updated", payload);
        return std::nullopt;
    });

    addRoute(
        "GET", "/v1/conversations/*/members", Access::User, [this, requireMemberOf](Ctx& c) -> std::optional<Json> {
            const std::string id = convPathId(c.caps[0]);
            requireMemberOf(id, c.me().userId);
            Json list = Json::array();
            // rowid breaks ties between members with the same joined_at, so the founding members
            // appear in the order they were inserted, creator first.
            for (const Row& r : store_->all(
                     "SELECT user_id, role, joined_at FROM members WHERE conversation_id = ? ORDER BY joined_at, rowid",
                     id)) {
                Json u = userObject(r.str(0), c.me().userId);
                Json m = Json::object();
                m["user_id"] = r.str(0);
                m["role"] = r.str(1);
                m["username"] = u["username"];
                m["is_bot"] = false;
                m["deleted"] = u["deleted"];
                m["display_name"] = u["display_name"];
                m["avatar"] = u["avatar"];
                m["joined_at"] = isoTime(r.i64(2));
                list.push_back(m);
            }
            return Json{{"members", list}};
        });

    addRoute("POST", "/v1/conversations/*/members", Access::User,
             [this, requireMemberOf, addMember](Ctx& c) -> std::optional<Json> {
                 const std::string id = convPathId(c.caps[0]);
                 if (requireMemberOf(id, c.me().userId) != "group")
                     throw ApiError(400, "NOT_A_GROUP", "members are added to groups only");
                 const std::string userId = reqUuid(c.body, "user_id");
                 if (!userExists(userId)) throw ApiError(404, "PARTICIPANT_NOT_FOUND", "that account does not exist");
                 // Adding someone who is already in the group succeeds without an event and before
                 // the rate limit, so a repeated request changes nothing.
                 if (isMember(id, userId)) return std::nullopt;
                 if (isBlocked(c.me().userId, userId)) throw ApiError(403, "PEER_BLOCKED", "you blocked this person");
                 if (isBlocked(userId, c.me().userId)) throw forbidden("this person cannot be added");
                 checkRateLimit("group_adds", c.me().userId, "GROUP_ADDS_LIMITED", 429);
                 addMember(id, userId, c.me().userId);
                 return std::nullopt;
             });

    addRoute("DELETE", "/v1/conversations/*/members/*", Access::User,
             [this, requireMemberOf, memberChanged](Ctx& c) -> std::optional<Json> {
                 const std::string id = convPathId(c.caps[0]);
                 if (requireMemberOf(id, c.me().userId) != "group")
                     throw ApiError(400, "NOT_A_GROUP", "nobody leaves a direct conversation");
                 if (!isUuid(c.caps[1])) throw notFound("no such member");
                 const std::string userId = lower(c.caps[1]);
                 // One route covers both cases: members may remove themselves, and only the admin
                 // may remove others.
                 const bool leaving = userId == c.me().userId;
                 auto admin = store_->one("SELECT admin_id FROM conversations WHERE id = ?", id);
                 if (!leaving && (!admin || admin->str(0) != c.me().userId))
                     throw forbidden("only the group's admin removes members");
                 // Comes after the admin check, so a caller who is not the admin gets the same
                 // refusal whether or not the target is in the group.
                 if (!isMember(id, userId)) throw notFound("no such member");
                 // Read before the delete so that the person leaving is still in the list and
                 // their devices hear of it as well.
                 const std::vector<std::string> audience = membersOf(id);
                 store_->run("DELETE FROM members WHERE conversation_id = ? AND user_id = ?", id, userId);
                 // When the admin leaves, the longest-standing remaining member takes over. The
                 // search runs after the delete, so it cannot pick the leaver. If A created the
                 // group with B and C, all three share joined_at, and B follows by rowid.
                 if (admin && admin->str(0) == userId) {
                     auto next = store_->one(
                         "SELECT user_id FROM members WHERE conversation_id = ? ORDER BY joined_at, rowid LIMIT 1", id);
                     // If nobody is left, admin_id becomes NULL and the conversation row itself
                     // stays.
                     store_->run("UPDATE conversations SET admin_id = ? WHERE id = ?",
                                 next ? next->optStr(0) : std::nullopt, id);
                     // Keeps the successor's role in step with the admin_id just written.
                     if (next)
                         store_->run("UPDATE members SET role = 'admin' WHERE conversation_id = ? AND user_id = ?", id,
                                     next->str(0));
                 }
                 memberChanged(id, leaving ? "left" : "removed", userId, c.me().userId, audience);
                 return std::nullopt;
             });

    addRoute("POST", "/v1/conversations/*/invite", Access::User,
             [this, requireMemberOf](Ctx& c) -> std::optional<Json> {
                 const std::string id = convPathId(c.caps[0]);
                 if (requireMemberOf(id, c.me().userId) != "group")
                     throw ApiError(400, "NOT_A_GROUP", "only groups have invite links");
                 checkRateLimit("group_invites", c.me().userId, "GROUP_INVITES_LIMITED", 429);
                 // Invite tokens are UUIDs (random, version 4): the form the app accepts in a link.
                 const std::string token = newUuid();
                 const int64_t expires = now() + kInviteLifetimeMs;
                 // Only the hash of the token is stored, so the token itself appears in this reply
                 // alone and cannot be read back from the table.
                 store_->run("INSERT INTO invites(hash, conversation_id, created_by, expires_at) VALUES (?, ?, ?, ?)",
                             sha256Hex(token), id, c.me().userId, expires);
                 Json out = Json::object();
                 out["token"] = token;
                 out["invite_url"] = "kavru://invite/" + token;
                 out["expires_at"] = isoTime(expires);
                 return out;
             });

    addRoute("POST", "/v1/invites/*/accept", Access::User, [this, addMember](Ctx& c) -> std::optional<Json> {
        const std::string me = c.me().userId;
        // Asked before the lookup, so a caller with too many recent misses is turned away even
        // with a valid token.
        if (auto wait = limits_.blocked("invite_failures", me, now()))
            throw waitError(429, "INVITE_BLOCKED", "too many invite attempts", *wait);
        auto invite = store_->one("SELECT conversation_id, created_by, expires_at FROM invites WHERE hash = ?",
                                  sha256Hex(c.caps[0]));
        // Unknown, expired and orphaned invites give one and the same error, and each counts as a
        // miss. An invite is already expired at the exact millisecond of expires_at. The null test
        // must come first, as the other two read the row.
        if (!invite || invite->i64(2) <= now() ||
            !store_->one("SELECT 1 FROM conversations WHERE id = ?", invite->str(0))) {
            limits_.hit("invite_failures", me, now());
            throw ApiError(404, "INVITE_INVALID", "that invite is not valid");
        }
        const std::string id = invite->str(0);
        // A member who follows the link again gets a plain success, even if the inviter has since
        // left.
        if (isMember(id, me)) return std::nullopt;
        // A link stops working when its maker left the group or a block stands
        // between the two; that is no guess at a token, so it counts no miss.
        const std::string inviter = invite->str(1);
        if (!isMember(id, inviter) || eitherBlocked(inviter, me))
            throw ApiError(404, "INVITE_INVALID", "that invite is not valid");
        // The inviter is passed as the one who added the member, so the event names them in
        // by_user_id. The invite row is not removed, so one link can admit several people until it
        // expires.
        addMember(id, me, inviter);
        return std::nullopt;
    });
}

}  // namespace kavru::devservice
