// Devices, published keys and the application-update check.
#include "keys.h"
#include "service.h"

#include <charconv>

namespace kavru::devservice {

namespace {

constexpr size_t kMaxPrekeysPerUpload = 200;
constexpr int64_t kMaxStockPerKind = 1000;

int64_t parseDeviceId(const std::string& text) {
    int64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size() || id < 1 || id > 4294967295LL)
        throw notFound("no such device");
    return id;
}

std::string pathUserId(const std::string& segment) {
    if (!isUuid(segment)) throw notFound("no such user");
    return lower(segment);
}

}  // namespace

void Service::checkPrekeysLow(int64_t deviceId, int64_t classicBefore, int64_t pqBefore) {
    auto counts = store_->one(
        "SELECT SUM(kind = 'classic'), SUM(kind = 'pq') FROM one_time_prekeys WHERE device_id = ? AND consumed_at IS "
        "NULL",
        deviceId);
    const int64_t classic = counts ? counts->i64(0) : 0;
    const int64_t pq = counts ? counts->i64(1) : 0;
    auto crossed = [this](int64_t before, int64_t after) {
        return after < prekeysLowThreshold_ && (before >= prekeysLowThreshold_ || after == 0);
    };
    if (crossed(classicBefore, classic) || crossed(pqBefore, pq)) {
        Json payload = Json::object();
        payload["count"] = classic;
        payload["pq_count"] = pq;
        emitLiveToDevice(deviceId, "prekeys_low", payload);
    }
}

void Service::readOneTimePrekeys(const Json& b, std::vector<PublishedPrekey>* classic,
                                 std::vector<PublishedPrekey>* pq) {
    auto readList = [&](const char* field, KeyKind kind, bool signed_, std::vector<PublishedPrekey>& out) {
        auto it = b.find(field);
        if (it == b.end() || it->is_null()) return;
        if (!it->is_array()) throw validationError(field, "must be a list");
        if (it->size() > kMaxPrekeysPerUpload) throw validationError(field, "has too many entries");
        std::set<int64_t> ids;
        for (size_t i = 0; i < it->size(); ++i) {
            PublishedPrekey p =
                checkPrekey((*it)[i], std::string(field) + "[" + std::to_string(i) + "]", kind, signed_);
            if (!ids.insert(p.id).second) throw validationError(field, "repeats a prekey id");
            out.push_back(std::move(p));
        }
    };
    readList("prekeys", KeyKind::X25519, false, *classic);
    readList("pq_prekeys", KeyKind::MlKem768, true, *pq);
}

void Service::storeOneTimePrekeys(int64_t deviceId, const std::vector<PublishedPrekey>& classic,
                                  const std::vector<PublishedPrekey>& pq) {
    auto store = [&](const char* kind, const std::vector<PublishedPrekey>& list) {
        auto stock = store_->one(
            "SELECT COUNT(*) FROM one_time_prekeys WHERE device_id = ? AND kind = ? AND consumed_at IS NULL", deviceId,
            std::string(kind));
        if (stock->i64(0) + static_cast<int64_t>(list.size()) > kMaxStockPerKind)
            throw ApiError(400, "PREKEY_LIMIT", "this device already holds enough prekeys",
                           Json{{"max", kMaxStockPerKind}});
        for (const PublishedPrekey& p : list) {
            if (store_->one("SELECT 1 FROM one_time_prekeys WHERE device_id = ? AND kind = ? AND id = ?", deviceId,
                            std::string(kind), p.id))
                throw ApiError(409, "PREKEY_ID_IN_USE", "a prekey with that id was published before",
                               Json{{"kind", kind}, {"id", p.id}});
            store_->run(
                "INSERT INTO one_time_prekeys(device_id, kind, id, public_key, signature) VALUES (?, ?, ?, ?, ?)",
                deviceId, std::string(kind), p.id, p.publicKey, p.signature);
        }
    };
    store("classic", classic);
    store("pq", pq);
}

void Service::registerDeviceRoutes() {
    addRoute("GET", "/v1/devices/me", Access::User, [this](Ctx& c) -> std::optional<Json> {
        Json rows = Json::array();
        for (const Row& d :
             store_->all("SELECT id, platform, label, created_at FROM devices WHERE user_id = ? AND revoked_at IS NULL "
                         "ORDER BY created_at, id",
                         c.me().userId))
            rows.push_back(deviceRowJson(d, c.me().deviceId));
        Json out = Json::object();
        out["limit"] = deviceLimit_;
        out["devices"] = rows;
        return out;
    });

    addRoute("GET", "/v1/devices/*", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string userId = pathUserId(c.caps[0]);
        if (!store_->one("SELECT 1 FROM users WHERE id = ?", userId)) throw notFound("no such user");
        Json rows = Json::array();
        for (int64_t d : activeDevices(userId)) rows.push_back(Json{{"device_id", d}});
        return Json{{"devices", rows}};
    });

    addRoute("DELETE", "/v1/devices/voip-push-token", Access::UserEvenSuspended, [this](Ctx& c) -> std::optional<Json> {
        store_->run("UPDATE devices SET voip_push_token = NULL WHERE id = ?", c.me().deviceId);
        return std::nullopt;
    });

    addRoute("DELETE", "/v1/devices/*", Access::UserEvenSuspended, [this](Ctx& c) -> std::optional<Json> {
        const int64_t deviceId = parseDeviceId(c.caps[0]);
        if (!store_->one("SELECT 1 FROM devices WHERE id = ? AND user_id = ? AND revoked_at IS NULL", deviceId,
                         c.me().userId))
            throw notFound("no such device");
        revokeDevice(c.me().userId, deviceId, "revoked");
        return std::nullopt;
    });

    addRoute(
        "POST", "/v1/keys/bundle", Access::User,
        [this](Ctx& c) -> std::optional<Json> {
            const Json& b = c.body;
            const int64_t deviceId = c.me().deviceId;
            const bool hasWeekly = b.contains("weekly_prekey") && !b["weekly_prekey"].is_null();
            const bool hasPqWeekly = b.contains("pq_weekly_prekey") && !b["pq_weekly_prekey"].is_null();
            if (hasWeekly != hasPqWeekly)
                throw validationError(hasWeekly ? "pq_weekly_prekey" : "weekly_prekey",
                                      "the weekly pair travels together");
            std::vector<PublishedPrekey> classic, pq;
            readOneTimePrekeys(b, &classic, &pq);
            if (hasWeekly) storeWeeklyPair(deviceId, b["weekly_prekey"], b["pq_weekly_prekey"]);
            storeOneTimePrekeys(deviceId, classic, pq);
            Json out = Json::object();
            out["prekeys_stored"] = classic.size();
            out["pq_prekeys_stored"] = pq.size();
            return out;
        },
        1024 * 1024);

    addRoute("GET", "/v1/keys/count", Access::User, [this](Ctx& c) -> std::optional<Json> {
        auto counts = store_->one(
            "SELECT COALESCE(SUM(kind = 'classic'), 0), COALESCE(SUM(kind = 'pq'), 0) FROM one_time_prekeys "
            "WHERE device_id = ? AND consumed_at IS NULL",
            c.me().deviceId);
        return Json{{"count", counts->i64(0)}, {"pq_count", counts->i64(1)}};
    });

    addRoute("GET", "/v1/keys/bundle/*/*", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string userId = pathUserId(c.caps[0]);
        const int64_t deviceId = parseDeviceId(c.caps[1]);
        checkRateLimit("bundle_fetch", std::to_string(c.me().deviceId), "RATE_LIMITED", 429);
        auto device = store_->one(
            "SELECT identity_signing_key, identity_agreement_key, identity_signature FROM devices d JOIN users u ON "
            "u.id = d.user_id "
            "WHERE d.id = ? AND d.user_id = ? AND d.revoked_at IS NULL AND u.deleted_at IS NULL",
            deviceId, userId);
        if (!device) throw notFound("no such device");
        Json out = Json::object();
        out["user_id"] = userId;
        out["device_id"] = deviceId;
        out["identity_signing_key"] = device->str(0);
        out["identity_agreement_key"] = device->str(1);
        out["identity_signature"] = device->str(2);
        auto prekeyJson = [](const Row& r) {
            Json p = Json::object();
            p["id"] = r.i64(0);
            p["public_key"] = r.str(1);
            if (!r.isNull(2)) p["signature"] = r.str(2);
            return p;
        };
        for (const char* kind : {"classic", "pq"}) {
            auto w = store_->one(
                "SELECT id, public_key, signature FROM weekly_prekeys WHERE device_id = ? AND kind = ? "
                "ORDER BY created_at DESC, id DESC LIMIT 1",
                deviceId, std::string(kind));
            if (w) out[std::string(kind) == "classic" ? "weekly_prekey" : "pq_weekly_prekey"] = prekeyJson(*w);
        }
        auto counts = store_->one(
            "SELECT COALESCE(SUM(kind = 'classic'), 0), COALESCE(SUM(kind = 'pq'), 0) FROM one_time_prekeys "
            "WHERE device_id = ? AND consumed_at IS NULL",
            deviceId);
        // Each fetch hands out, and so consumes, one one-time prekey of each kind.
        for (const char* kind : {"classic", "pq"}) {
            auto o = store_->one(
                "SELECT id, public_key, signature FROM one_time_prekeys WHERE device_id = ? AND kind = ? "
                "AND consumed_at IS NULL ORDER BY id LIMIT 1",
                deviceId, std::string(kind));
            if (!o) continue;
            out[std::string(kind) == "classic" ? "prekey" : "pq_prekey"] = prekeyJson(*o);
            store_->run(
                "UPDATE one_time_prekeys SET consumed_at = ?, public_key = NULL, signature = NULL WHERE device_id = ? "
                "AND kind = ? AND id = ?",
                now(), deviceId, std::string(kind), o->i64(0));
        }
        checkPrekeysLow(deviceId, counts->i64(0), counts->i64(1));
        return out;
    });

    addRoute("GET", "/v1/app/update", Access::Public, [this](Ctx&) -> std::optional<Json> {
        // The version check of every request has already refused an old app.
        Json out = Json::object();
        out["minimum_app_version"] = minimumAppVersion_;
        out["update_url"] = updateUrl_ ? Json(*updateUrl_) : Json(nullptr);
        return out;
    });
}

}  // namespace kavru::devservice
