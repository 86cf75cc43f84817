// Users: the own profile and settings, other users by id and by name,
// profile cards and account deletion.
#include "service.h"

#include <QString>

namespace kavru::devservice {

namespace {

std::string userPathId(const std::string& segment) {
    if (!isUuid(segment)) throw notFound("no such user");
    return lower(segment);
}

// Reads an optional text that clears the value when empty; checks its length in characters.
std::optional<std::optional<std::string>> readClearable(const Json& body, const char* field, int maxChars) {
    if (!body.contains(field)) return std::nullopt;
    if (body[field].is_null()) return std::optional<std::string>{};
    if (!body[field].is_string()) throw validationError(field, "must be a string");
    const QString text = QString::fromStdString(body[field].get<std::string>()).trimmed();
    if (text.toUcs4().size() > maxChars)
        throw validationError(field, "must be at most " + std::to_string(maxChars) + " characters");
    for (QChar ch : text)
        if (ch.category() == QChar::Other_Control && ch != QLatin1Char('\n'))
            throw validationError(field, "must not hold control characters");
    if (text.isEmpty()) return std::optional<std::string>{};
    return std::optional<std::string>{text.toStdString()};
}

}  // namespace

void Service::registerUserRoutes() {
    addRoute("GET", "/v1/users/me", Access::User,
             [this](Ctx& c) -> std::optional<Json> { return userObject(c.me().userId, c.me().userId); });

    addRoute("PATCH", "/v1/users/me", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const auto displayName = readClearable(c.body, "display_name", 32);
        const auto bio = readClearable(c.body, "bio", 190);
        if (displayName) store_->run("UPDATE users SET display_name = ? WHERE id = ?", *displayName, c.me().userId);
        if (bio) store_->run("UPDATE users SET bio = ? WHERE id = ?", *bio, c.me().userId);
        if (displayName || bio) {
            Json payload = Json::object();
            payload["message_id"] = newUuid();
            for (int64_t d : activeDevices(c.me().userId))
                if (d != c.me().deviceId) emitDurable(d, "own_profile_changed", payload);
        }
        return userObject(c.me().userId, c.me().userId);
    });

    addRoute("PATCH", "/v1/users/me/settings", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const auto appearOffline = optBool(c.body, "appear_offline");
        const auto visibility = optString(c.body, "avatar_visibility", 16);
        if (visibility && *visibility != "public" && *visibility != "friends")
            throw validationError("avatar_visibility", "must be \"public\" or \"friends\"");
        if (appearOffline) {
            store_->run("UPDATE users SET appear_offline = ? WHERE id = ?", *appearOffline, c.me().userId);
            fx_.presenceChanged.insert(c.me().userId);
        }
        if (visibility) store_->run("UPDATE users SET avatar_visibility = ? WHERE id = ?", *visibility, c.me().userId);
        if (appearOffline || visibility) {
            Json payload = Json::object();
            payload["message_id"] = newUuid();
            for (int64_t d : activeDevices(c.me().userId))
                if (d != c.me().deviceId) emitDurable(d, "own_profile_changed", payload);
        }
        return std::nullopt;
    });

    addRoute("GET", "/v1/users/me/deletion", Access::User,
             [this](Ctx& c) -> std::optional<Json> { return deletionFacts(c.me().userId); });

    addRoute("DELETE", "/v1/users/me", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string password = reqString(c.body, "password", 1024);
        const std::string me = c.me().userId;
        // Wrong passwords here count with those of a password change.
        const int64_t t = now();
        if (auto wait = limits_.blocked("password_failures", me, t))
            throw waitError(429, "PASSWORD_BLOCKED", "too many wrong passwords; try again later", *wait);
        auto user = store_->one("SELECT password_hash FROM users WHERE id = ?", me);
        if (!user || !verifyPassword(user->str(0), password)) {
            limits_.hit("password_failures", me, t);
            if (auto wait = limits_.blocked("password_failures", me, t))
                throw waitError(429, "PASSWORD_BLOCKED", "too many wrong passwords; try again later", *wait);
            throw ApiError(403, "PASSWORD_INCORRECT", "the password is not right");
        }
        limits_.clear("password_failures", me);
        if (!ownedServersFacts(me).empty())
            throw ApiError(409, "OWNS_SERVERS", "hand over or delete the servers you own first");
        // Bots, server memberships, voice seats and secret-channel places go with the account.
        endCommunityPresence(me);
        leaveVoice(me);
        dropPicture("user", me);
        // Everyone who knew the account learns of its end.
        const std::set<std::string> contacts = contactsOf(me);
        for (const std::string& friendId : std::vector<std::string>(contacts.begin(), contacts.end())) {
            if (areFriends(me, friendId)) sendFriendshipChanged(friendId, me, "none");
        }
        for (const Row& r : store_->all("SELECT to_user FROM friend_requests WHERE from_user = ? UNION SELECT "
                                        "from_user FROM friend_requests WHERE to_user = ?",
                                        me, me))
            sendFriendshipChanged(r.str(0), me, "none");
        store_->run("DELETE FROM friends WHERE user_id = ? OR friend_id = ?", me, me);
        store_->run("DELETE FROM friend_requests WHERE from_user = ? OR to_user = ?", me, me);
        store_->run("DELETE FROM blocks WHERE blocker = ?", me);
        for (int64_t d : activeDevices(me)) {
            store_->run("UPDATE devices SET revoked_at = ? WHERE id = ?", now(), d);
            store_->run("DELETE FROM deliveries WHERE device_id = ?", d);
            store_->run("DELETE FROM one_time_prekeys WHERE device_id = ?", d);
            store_->run("DELETE FROM weekly_prekeys WHERE device_id = ?", d);
        }
        store_->run("DELETE FROM tokens WHERE user_id = ?", me);
        store_->run(
            "UPDATE users SET deleted_at = ?, email = NULL, username = NULL, display_name = NULL, bio = NULL, avatar = "
            "NULL, "
            "password_hash = '' WHERE id = ?",
            now(), me);
        Json payload = Json::object();
        payload["user_id"] = me;
        payload["message_id"] = newUuid();
        for (const std::string& u : contacts)
            for (int64_t d : activeDevices(u)) emitDurable(d, "user_deleted", payload);
        fx_.closeUsers.push_back({me, "account_deleted"});
        fx_.presenceChanged.insert(me);
        return std::nullopt;
    });

    addRoute("GET", "/v1/users/by-username/*", Access::User, [this](Ctx& c) -> std::optional<Json> {
        QString name = QString::fromStdString(c.caps[0]).trimmed().toLower();
        auto row = store_->one("SELECT id FROM users WHERE username = ? AND deleted_at IS NULL", name.toStdString());
        if (!row) throw notFound("no user has that name");
        return userObject(row->str(0), c.me().userId);
    });

    addRoute("GET", "/v1/users/*", Access::User,
             [this](Ctx& c) -> std::optional<Json> { return userObject(userPathId(c.caps[0]), c.me().userId); });

    addRoute("GET", "/v1/users/*/profile", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string userId = userPathId(c.caps[0]);
        Json base = userObject(userId, c.me().userId);
        auto row = userRow(userId);
        Json out = Json::object();
        for (const char* k : {"user_id", "username", "display_name", "bio", "avatar"}) out[k] = base[k];
        out["member_since"] = isoTime(row->i64(6));
        Json items = Json::array();
        int64_t total = 0;
        if (userId != c.me().userId) {
            for (const Row& r :
                 store_->all("SELECT f1.friend_id FROM friends f1 JOIN friends f2 ON f1.friend_id = f2.friend_id "
                             "WHERE f1.user_id = ? AND f2.user_id = ? ORDER BY f1.friend_id",
                             userId, c.me().userId)) {
                ++total;
                if (items.size() >= 20) continue;
                Json f = userObject(r.str(0), c.me().userId);
                items.push_back(Json{{"user_id", f["user_id"]},
                                     {"username", f["username"]},
                                     {"display_name", f["display_name"]},
                                     {"avatar", f["avatar"]}});
            }
        }
        out["mutual_friends"] = Json{{"items", items}, {"total", total}};
        out["mutual_servers"] = mutualServers(userId, c.me().userId);
        out["is_bot"] = base["is_bot"];
        out["deleted"] = base["deleted"];
        out["commands"] = botCommandsOf(userId);
        out["command_count"] = out["commands"].size();
        return out;
    });
}

}  // namespace kavru::devservice
