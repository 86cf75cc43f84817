// The /_test surface, present only with --test-control: what end-to-end
// tests need to steer the service (codes, suspension, versions, refusals,
// acknowledgements, sockets, clock and limits) and to look at what it stores.
#include "log.h"
#include "service.h"

namespace kavru::devservice {

namespace {

// A malformed id gets the same answer as an unknown user. Lowercasing gives the queries and maps
// below one spelling to compare.
std::string testUserId(const std::string& segment) {
    if (!isUuid(segment)) throw notFound("no such user");
    return lower(segment);
}

}  // namespace

// Handlers return a JSON body, or nullopt when there is nothing to report, and signal errors by
// throwing. They capture this, so they act on the live state of the service when a request
// arrives.
void Service::registerTestRoutes() {
    addRoute("GET", "/_test/health", Access::TestControl, [this](Ctx&) -> std::optional<Json> {
        return Json{{"ok", true}, {"sockets", conns_.size()}, {"now", now()}};
    });

    addRoute("GET", "/_test/email-code", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        // Surrounding spaces and letter case in the query do not matter for the lookup.
        const std::string email =
            lower(c.req.query.queryItemValue("email", QUrl::FullyDecoded).trimmed().toStdString());
        // Uses find so that asking for an unknown address adds no entry. The code is left in place
        // and can be read again.
        auto it = lastCodes_.find(email);
        if (it == lastCodes_.end()) throw notFound("no code was sent to that address");
        return Json{{"email", email}, {"purpose", it->second.first}, {"code", it->second.second}};
    });

    addRoute("GET", "/_test/users/by-email", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        const std::string email =
            lower(c.req.query.queryItemValue("email", QUrl::FullyDecoded).trimmed().toStdString());
        // deleted_at is not looked at, so a deleted user is still found as long as the row keeps
        // its email.
        auto row = store_->one("SELECT id FROM users WHERE email = ?", email);
        if (!row) throw notFound("no such user");
        return Json{{"user_id", row->str(0)}};
    });

    addRoute("POST", "/_test/users/*/suspend", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        const std::string userId = testUserId(c.caps[0]);
        // An absent reason becomes an empty string, not NULL, because NULL is what unsuspend
        // writes to clear the column.
        const std::string reason = optString(c.body, "reason", 500).value_or("");
        store_->run("UPDATE users SET suspended_reason = ?, suspended_at = ? WHERE id = ?", reason, now(), userId);
        // The count covers matched rows, so suspending a user twice succeeds and replaces the
        // reason and time. The check comes before the close is queued, so an unknown id queues
        // nothing.
        if (store_->changes() == 0) throw notFound("no such user");
        fx_.closeUsers.push_back({userId, "suspended"});
        return std::nullopt;
    });

    // Succeeds for a user who is not suspended too, since the row still matches.
    addRoute("POST", "/_test/users/*/unsuspend", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        store_->run("UPDATE users SET suspended_reason = NULL, suspended_at = NULL WHERE id = ?",
                    testUserId(c.caps[0]));
        if (store_->changes() == 0) throw notFound("no such user");
        return std::nullopt;
    });

    addRoute("POST", "/_test/users/*/close-sockets", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        // Only queues the close. The user is not looked up, so an unknown but well-formed id is
        // also accepted.
        fx_.closeUsers.push_back({testUserId(c.caps[0]), optString(c.body, "reason", 100).value_or("closed_by_test")});
        return std::nullopt;
    });

    // Builds a picture of what is stored for one user with a series of reads and changes nothing.
    addRoute("GET", "/_test/users/*/stored", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        const std::string userId = testUserId(c.caps[0]);
        auto user = userRow(userId);
        if (!user) throw notFound("no such user");
        Json out = Json::object();
        out["user_id"] = userId;
        // The positions 1, 5 and 10 used here depend on the column order of userRow(), so a change
        // there has to be carried over.
        out["username"] = user->optStr(1) ? Json(*user->optStr(1)) : Json(nullptr);
        out["deleted"] = !user->isNull(5);
        out["suspended"] = !user->isNull(10);
        Json devices = Json::array();
        // Revoked devices are listed as well, marked by the revoked flag. The inner queries can
        // run inside this loop because all() has already copied the device rows.
        for (const Row& d : store_->all("SELECT id, revoked_at FROM devices WHERE user_id = ? ORDER BY id", userId)) {
            Json dev = Json::object();
            dev["device_id"] = d.i64(0);
            dev["revoked"] = !d.isNull(1);
            // The only field of a device that comes from memory and not from the database.
            dev["connected"] = deviceSocket_.count(d.i64(0)) > 0;
            Json pending = Json::array();
            // Deliveries waiting for an acknowledgement, oldest first by seq. Those without a
            // message_id are shown with null, whereas the acknowledged list below leaves them out.
            for (const Row& r : store_->all("SELECT type, message_id, durable FROM deliveries WHERE device_id = ? AND "
                                            "acked_at IS NULL ORDER BY seq",
                                            d.i64(0)))
                pending.push_back(Json{{"type", r.str(0)},
                                       {"message_id", r.isNull(1) ? Json(nullptr) : Json(r.str(1))},
                                       {"durable", r.i64(2) != 0}});
            dev["pending"] = pending;
            // The messages this device acknowledged (kept a week).
            Json acknowledged = Json::array();
            for (const Row& r : store_->all("SELECT message_id FROM deliveries WHERE device_id = ? AND acked_at IS NOT "
                                            "NULL AND message_id IS NOT NULL ORDER BY seq",
                                            d.i64(0)))
                acknowledged.push_back(r.str(0));
            dev["acknowledged"] = acknowledged;
            // A comparison is 1 or 0 in SQLite, so SUM counts the matches: two unused classic keys
            // and one pq key give 2 and 1. With no rows SUM is NULL, which COALESCE turns into 0.
            // An aggregate without GROUP BY returns exactly one row, so the result is used without
            // a check.
            auto counts = store_->one(
                "SELECT COALESCE(SUM(kind = 'classic'), 0), COALESCE(SUM(kind = 'pq'), 0) FROM one_time_prekeys "
                "WHERE device_id = ? AND consumed_at IS NULL",
                d.i64(0));
            dev["prekeys"] = counts->i64(0);
            dev["pq_prekeys"] = counts->i64(1);
            // Counts the rows of every kind together, unlike the one-time keys above.
            dev["weekly_prekeys"] =
                store_->one("SELECT COUNT(*) FROM weekly_prekeys WHERE device_id = ?", d.i64(0))->i64(0);
            devices.push_back(dev);
        }
        out["devices"] = devices;
        Json conversations = Json::array();
        for (const Row& r :
             store_->all("SELECT conversation_id FROM members WHERE user_id = ? ORDER BY joined_at", userId))
            conversations.push_back(r.str(0));
        out["conversations"] = conversations;
        // The user's messages another user's device has acknowledged.
        Json delivered = Json::array();
        for (const Row& r : store_->all(
                 "SELECT message_id FROM relayed WHERE sender_user = ? AND delivered_receipt = 1 ORDER BY server_ts",
                 userId))
            delivered.push_back(r.str(0));
        out["delivered"] = delivered;
        Json friends = Json::array();
        // No ORDER BY here, nor for the requests and blocks below, so tests should compare these
        // lists without regard to order.
        for (const Row& r : store_->all("SELECT friend_id FROM friends WHERE user_id = ?", userId))
            friends.push_back(r.str(0));
        out["friends"] = friends;
        Json outgoing = Json::array(), incoming = Json::array();
        // One table read from both sides: a request from A to B is outgoing for A and incoming for
        // B.
        for (const Row& r : store_->all("SELECT to_user FROM friend_requests WHERE from_user = ?", userId))
            outgoing.push_back(r.str(0));
        for (const Row& r : store_->all("SELECT from_user FROM friend_requests WHERE to_user = ?", userId))
            incoming.push_back(r.str(0));
        out["requests_outgoing"] = outgoing;
        out["requests_incoming"] = incoming;
        Json blocks = Json::array();
        for (const Row& r : store_->all("SELECT blocked FROM blocks WHERE blocker = ?", userId))
            blocks.push_back(r.str(0));
        out["blocks"] = blocks;
        return out;
    });

    addRoute("POST", "/_test/app-version", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        minimumAppVersion_ = reqString(c.body, "minimum_app_version", 32);
        // Assigned even when absent, so leaving out update_url drops the one set earlier.
        updateUrl_ = optString(c.body, "update_url", 2048);
        return std::nullopt;
    });

    // Adds one refusal to the list; earlier ones stay, so repeated calls add up.
    addRoute("POST", "/_test/inject", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        Injection inj;
        inj.frameType = reqString(c.body, "frame_type", 64);
        inj.code = reqString(c.body, "code", 64);
        // Without a count the injection is set up for a single use.
        inj.remaining = optInt(c.body, "count", 1, 100000).value_or(1);
        // No default is filled in, so an absent value stays distinct from an explicit 0, whereas a
        // missing delay becomes 0.
        inj.retryAfter = optInt(c.body, "retry_after_seconds", 0, 86400);
        inj.delayMs = optInt(c.body, "delay_ms", 0, 60000).value_or(0);
        if (auto u = optString(c.body, "user_id", 64)) inj.userId = lower(*u);
        injections_.push_back(inj);
        return std::nullopt;
    });

    // Keeps at most one mode per user, and a later call replaces the earlier one.
    addRoute("POST", "/_test/acks", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        const std::string userId = reqUuid(c.body, "user_id");
        AckMode mode;
        mode.mode = reqString(c.body, "mode", 16);
        if (mode.mode != "normal" && mode.mode != "drop" && mode.mode != "delay")
            throw validationError("mode", "must be normal, drop or delay");
        mode.delayMs = optInt(c.body, "delay_ms", 0, 600000).value_or(0);
        // -1 lies outside the accepted range of 1 to 100000, so it marks that no count was given.
        mode.remaining = optInt(c.body, "count", 1, 100000).value_or(-1);
        if (mode.mode == "normal")
            ackModes_.erase(userId);
        else
            ackModes_[userId] = mode;
        return std::nullopt;
    });

    addRoute("POST", "/_test/clock", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        // Advances add up: two calls with 60000 move the offset by 120000 ms. Negative values are
        // outside the range, so this route cannot turn the clock back, and 0 just reads the time.
        clockOffsetMs_ += reqInt(c.body, "advance_ms", 0, 365LL * 86'400'000);
        return Json{{"now", now()}};
    });

    addRoute("POST", "/_test/limits", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        // Counters are reset before the policies are read, so one request can do both.
        if (optBool(c.body, "reset").value_or(false)) limits_.resetCounters();
        if (auto p = c.body.find("policies"); p != c.body.end()) {
            if (!p->is_object()) throw validationError("policies", "must be an object");
            // Policies take effect one at a time, so when an entry is rejected, those handled
            // before it stay in force.
            for (const auto& [name, value] : p->items()) {
                if (!value.is_object()) throw validationError(name.c_str(), "must be an object");
                LimitPolicy policy;
                policy.limit = reqInt(value, "limit", 0, 1'000'000'000);
                // Requests and answers use seconds while the policy keeps milliseconds: 60 is
                // stored as 60000 and reported as 60 again.
                policy.windowMs = reqInt(value, "window_seconds", 1, 365LL * 86400) * 1000;
                if (!limits_.setPolicy(name, policy)) throw validationError(name.c_str(), "is not a known limit");
            }
        }
        // The answer lists every current policy, so a request without changes serves to read them.
        Json out = Json::object();
        for (const auto& [name, policy] : limits_.policies())
            out[name] = Json{{"limit", policy.limit}, {"window_seconds", policy.windowMs / 1000}};
        return out;
    });

    // Changes only the settings present in the body. The token lifetime is given in seconds and
    // kept in milliseconds, so 900 becomes 900000.
    addRoute("POST", "/_test/config", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        if (auto v = optInt(c.body, "device_limit", 1, 1000)) deviceLimit_ = *v;
        if (auto v = optInt(c.body, "access_ttl_seconds", 1, 30LL * 86400)) accessTtlMs_ = *v * 1000;
        if (auto v = optInt(c.body, "prekeys_low_threshold", 0, 10000)) prekeysLowThreshold_ = *v;
        return std::nullopt;
    });

    // Leaves a trace in the log that this instance was started with the test routes.
    logLine("test control is on: /_test/* answers");
}

}  // namespace kavru::devservice
