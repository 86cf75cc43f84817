// Friends, friend requests and blocks.
#include "service.h"

#include <QString>

namespace kavru::devservice {

namespace {

constexpr int64_t kMaxFriends = 1000;
constexpr int64_t kMaxOutgoing = 50;

std::string pathUser(const std::string& segment) {
    if (!isUuid(segment)) throw notFound("no such user");
    return lower(segment);
}

}  // namespace

void Service::sendFriendshipChanged(const std::string& to, const std::string& other, const std::string& state) {
    Json payload = Json::object();
    payload["user_id"] = other;
    payload["state"] = state;
    auto row = userRow(other);
    const bool deleted = !row || !row->isNull(5);
    payload["username"] = deleted || row->isNull(1) ? Json(nullptr) : Json(row->str(1));
    payload["display_name"] = deleted || row->isNull(2) ? Json(nullptr) : Json(row->str(2));
    payload["avatar"] = deleted || row->isNull(4) ? Json(nullptr) : Json(row->str(4));
    emitLiveToUser(to, "friendship_changed", payload);
}

void Service::endFriendship(const std::string& a, const std::string& b) {
    const bool friends = areFriends(a, b);
    const bool requests = store_
                              ->one(
                                  "SELECT 1 FROM friend_requests WHERE (from_user = ? AND to_user = ?) OR (from_user = "
                                  "? AND to_user = ?)",
                                  a, b, b, a)
                              .has_value();
    store_->run("DELETE FROM friends WHERE (user_id = ? AND friend_id = ?) OR (user_id = ? AND friend_id = ?)", a, b, b,
                a);
    store_->run("DELETE FROM friend_requests WHERE (from_user = ? AND to_user = ?) OR (from_user = ? AND to_user = ?)",
                a, b, b, a);
    if (friends || requests) {
        sendFriendshipChanged(a, b, "none");
        sendFriendshipChanged(b, a, "none");
    }
}

void Service::registerFriendRoutes() {
    auto summary = [this](const std::string& userId, const std::string& viewer) {
        Json u = userObject(userId, viewer);
        Json out = Json::object();
        for (const char* k : {"user_id", "username", "display_name", "avatar"}) out[k] = u[k];
        return out;
    };

    auto friendCount = [this](const std::string& userId) {
        return store_->one("SELECT COUNT(*) FROM friends WHERE user_id = ?", userId)->i64(0);
    };

    auto makeFriends = [this, friendCount](const std::string& me, const std::string& other) {
        if (friendCount(me) >= kMaxFriends)
            throw ApiError(409, "FRIENDS_LIMIT_REACHED", "your friends list is full",
                           Json{{"whose", "mine"}, {"max", kMaxFriends}});
        if (friendCount(other) >= kMaxFriends)
            throw ApiError(409, "FRIENDS_LIMIT_REACHED", "their friends list is full",
                           Json{{"whose", "theirs"}, {"max", kMaxFriends}});
        store_->run(
            "DELETE FROM friend_requests WHERE (from_user = ? AND to_user = ?) OR (from_user = ? AND to_user = ?)", me,
            other, other, me);
        const int64_t t = now();
        store_->run("INSERT OR IGNORE INTO friends(user_id, friend_id, created_at) VALUES (?, ?, ?)", me, other, t);
        store_->run("INSERT OR IGNORE INTO friends(user_id, friend_id, created_at) VALUES (?, ?, ?)", other, me, t);
        sendFriendshipChanged(me, other, "accepted");
        sendFriendshipChanged(other, me, "accepted");
        for (int64_t d : activeDevices(me)) fx_.presenceSnapshots.insert(d);
        for (int64_t d : activeDevices(other)) fx_.presenceSnapshots.insert(d);
    };

    auto request = [this, friendCount, makeFriends](const std::string& me, const std::string& target) -> Json {
        if (target == me) throw ApiError(400, "SELF_FRIEND", "that is you");
        if (!userExists(target)) throw notFound("no such user");
        if (isBotUser(target)) throw ApiError(400, "PERSON_ONLY", "bots can't be friends");
        if (isBlocked(me, target)) throw ApiError(403, "PEER_BLOCKED", "you blocked this person");
        if (isBlocked(target, me)) throw notFound("no such user");
        if (areFriends(me, target)) return Json{{"state", "accepted"}};
        if (store_->one("SELECT 1 FROM friend_requests WHERE from_user = ? AND to_user = ?", target, me)) {
            makeFriends(me, target);
            return Json{{"state", "accepted"}};
        }
        if (store_->one("SELECT 1 FROM friend_requests WHERE from_user = ? AND to_user = ?", me, target))
            return Json{{"state", "pending"}};
        if (store_->one("SELECT COUNT(*) FROM friend_requests WHERE from_user = ?", me)->i64(0) >= kMaxOutgoing)
            throw ApiError(409, "FRIEND_OUTBOUND_FULL", "too many pending requests", Json{{"max", kMaxOutgoing}});
        if (friendCount(me) >= kMaxFriends)
            throw ApiError(409, "FRIENDS_LIMIT_REACHED", "your friends list is full",
                           Json{{"whose", "mine"}, {"max", kMaxFriends}});
        checkRateLimit("friend_requests", me, "FRIEND_RATE_LIMITED", 429);
        store_->run("INSERT INTO friend_requests(from_user, to_user, created_at) VALUES (?, ?, ?)", me, target, now());
        sendFriendshipChanged(me, target, "pending_outgoing");
        sendFriendshipChanged(target, me, "pending_incoming");
        return Json{{"state", "pending"}};
    };

    addRoute("GET", "/v1/friends", Access::User, [this, summary](Ctx& c) -> std::optional<Json> {
        Json list = Json::array();
        for (const Row& r : store_->all(
                 "SELECT friend_id FROM friends WHERE user_id = ? ORDER BY created_at, friend_id", c.me().userId))
            list.push_back(summary(r.str(0), c.me().userId));
        return Json{{"friends", list}};
    });

    addRoute("GET", "/v1/friends/requests", Access::User, [this, summary](Ctx& c) -> std::optional<Json> {
        Json incoming = Json::array(), outgoing = Json::array();
        for (const Row& r :
             store_->all("SELECT from_user, created_at FROM friend_requests WHERE to_user = ? ORDER BY created_at",
                         c.me().userId)) {
            Json j = summary(r.str(0), c.me().userId);
            j["created_at"] = isoTime(r.i64(1));
            incoming.push_back(j);
        }
        for (const Row& r :
             store_->all("SELECT to_user, created_at FROM friend_requests WHERE from_user = ? ORDER BY created_at",
                         c.me().userId)) {
            Json j = summary(r.str(0), c.me().userId);
            j["created_at"] = isoTime(r.i64(1));
            outgoing.push_back(j);
        }
        Json out = Json::object();
        out["incoming"] = incoming;
        out["outgoing"] = outgoing;
        return out;
    });

    addRoute("POST", "/v1/friends/requests", Access::User, [this, request](Ctx& c) -> std::optional<Json> {
        const std::string name =
            QString::fromStdString(reqString(c.body, "username", 64)).trimmed().toLower().toStdString();
        auto row = store_->one("SELECT id FROM users WHERE username = ? AND deleted_at IS NULL", name);
        if (!row) throw notFound("no user has that name");
        return request(c.me().userId, row->str(0));
    });

    addRoute("POST", "/v1/friends/requests/by-id", Access::User,
             [request](Ctx& c) -> std::optional<Json> { return request(c.me().userId, reqUuid(c.body, "user_id")); });

    addRoute("POST", "/v1/friends/requests/*/accept", Access::User, [this, makeFriends](Ctx& c) -> std::optional<Json> {
        const std::string other = pathUser(c.caps[0]);
        if (!store_->one("SELECT 1 FROM friend_requests WHERE from_user = ? AND to_user = ?", other, c.me().userId))
            throw notFound("no such request");
        makeFriends(c.me().userId, other);
        return std::nullopt;
    });

    addRoute("POST", "/v1/friends/requests/*/decline", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string other = pathUser(c.caps[0]);
        store_->run("DELETE FROM friend_requests WHERE from_user = ? AND to_user = ?", other, c.me().userId);
        if (store_->changes() == 0) throw notFound("no such request");
        sendFriendshipChanged(c.me().userId, other, "none");
        sendFriendshipChanged(other, c.me().userId, "none");
        return std::nullopt;
    });

    addRoute("DELETE", "/v1/friends/requests/*", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string other = pathUser(c.caps[0]);
        store_->run("DELETE FROM friend_requests WHERE from_user = ? AND to_user = ?", c.me().userId, other);
        if (store_->changes() == 0) throw notFound("no such request");
        sendFriendshipChanged(c.me().userId, other, "none");
        sendFriendshipChanged(other, c.me().userId, "none");
        return std::nullopt;
    });

    addRoute("DELETE", "/v1/friends/*", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string other = pathUser(c.caps[0]);
        if (!areFriends(c.me().userId, other)) throw notFound("no such friend");
        endFriendship(c.me().userId, other);
        return std::nullopt;
    });

    addRoute("GET", "/v1/users/me/blocks", Access::User, [this, summary](Ctx& c) -> std::optional<Json> {
        Json list = Json::array();
        for (const Row& r : store_->all(
                 "SELECT blocked, created_at FROM blocks WHERE blocker = ? ORDER BY created_at DESC", c.me().userId)) {
            Json j = summary(r.str(0), c.me().userId);
            j["blocked_at"] = isoTime(r.i64(1));
            list.push_back(j);
        }
        return Json{{"blocks", list}};
    });

    auto blockChanged = [this](const std::string& me, const std::string& other, bool blocked) {
        Json payload = Json::object();
        payload["user_id"] = other;
        payload["blocked"] = blocked;
        const std::string name = usernameOf(other);
        payload["username"] = name.empty() ? Json(nullptr) : Json(name);
        payload["message_id"] = newUuid();
        for (int64_t d : activeDevices(me)) emitDurable(d, "block_changed", payload);
    };

    addRoute("PUT", "/v1/users/me/blocks/*", Access::User, [this, blockChanged](Ctx& c) -> std::optional<Json> {
        const std::string other = pathUser(c.caps[0]);
        if (other == c.me().userId) throw ApiError(400, "BLOCK_SELF", "you cannot block yourself");
        if (!store_->one("SELECT 1 FROM users WHERE id = ?", other)) throw notFound("no such user");
        store_->run("INSERT OR IGNORE INTO blocks(blocker, blocked, created_at) VALUES (?, ?, ?)", c.me().userId, other,
                    now());
        if (store_->changes() > 0) {
            endFriendship(c.me().userId, other);
            blockChanged(c.me().userId, other, true);
        }
        return std::nullopt;
    });

    addRoute("DELETE", "/v1/users/me/blocks/*", Access::User, [this, blockChanged](Ctx& c) -> std::optional<Json> {
        const std::string other = pathUser(c.caps[0]);
        store_->run("DELETE FROM blocks WHERE blocker = ? AND blocked = ?", c.me().userId, other);
        if (store_->changes() > 0) blockChanged(c.me().userId, other, false);
        return std::nullopt;
    });

    if (!options_.testControl) return;
    // Two people made friends at once, as an accepted request would (both
    // hear of it); the same refusals as a request.
    addRoute("POST", "/_test/users/*/friends/*", Access::TestControl,
             [this, makeFriends](Ctx& c) -> std::optional<Json> {
                 const std::string a = pathUser(c.caps[0]);
                 const std::string b = pathUser(c.caps[1]);
                 if (a == b) throw ApiError(400, "SELF_FRIEND", "that is you");
                 if (!userExists(a) || !userExists(b)) throw notFound("no such user");
                 if (isBotUser(a) || isBotUser(b)) throw ApiError(400, "PERSON_ONLY", "bots can't be friends");
                 if (isBlocked(a, b) || isBlocked(b, a)) throw ApiError(403, "PEER_BLOCKED", "one blocked the other");
                 if (!areFriends(a, b)) makeFriends(a, b);
                 return std::nullopt;
             });
}

}  // namespace kavru::devservice
