#include "service.h"

#include "http_front.h"
#include "log.h"

#include <QDateTime>
#include <algorithm>
#include <regex>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QWebSocket>

#include <sodium.h>

namespace kavru::devservice {

Service::Service(ServiceOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    minimumAppVersion_ = options_.minimumAppVersion;
    store_ = std::make_unique<Store>(options_.databasePath);
    callConfig_.tokenSecret = options_.roomTokenSecret.empty() ? randomToken("") : options_.roomTokenSecret;
    callConfig_.roomUrl = options_.roomUrl;
    createSchema(*store_);
    createAttachmentSchema(*store_);
    createPictureSchema(*store_);
    createReportSchema(*store_);
    registerAuthRoutes();
    registerDeviceRoutes();
    registerUserRoutes();
    registerConversationRoutes();
    registerFriendRoutes();
    registerAttachmentRoutes();
    registerPictureRoutes();
    registerCallRoutes();
    registerVoiceRoutes();
    registerReportRoutes();
    registerCommunityRoutes();
    if (options_.testControl) {
        registerTestRoutes();
        registerMoreTestRoutes();
        registerCommunityTestRoutes();
    }
    // Acknowledged deliveries are kept a week so a late duplicate is not
    // delivered again; older ones go at start.
    store_->run("DELETE FROM deliveries WHERE acked_at IS NOT NULL AND acked_at < ?", now() - 7LL * 86'400'000);
    store_->run("DELETE FROM relayed WHERE server_ts < ?", now() - 30LL * 86'400'000);
    startBucket();
    front_ = new HttpFront(this);
    // Pings often enough that a silent socket is noticed within its idle time.
    pingTimer_.setInterval(static_cast<int>(std::clamp<int64_t>(options_.socketIdleMs / 3, 100, 20'000)));
    connect(&pingTimer_, &QTimer::timeout, this, [this] { pingSockets(); });
    pingTimer_.start();
}

Service::~Service() {
    if (batchOpen_) {
        batchOpen_ = false;
        try {
            store_->commit();
        } catch (const std::exception& e) {
            logLine(std::string("the last socket frames were not stored: ") + e.what());
        }
    }
    for (auto& [socket, _] : conns_) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    conns_.clear();
}

quint16 Service::listen(quint16 port) {
    auto* server = new QTcpServer(front_);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        logLine("listen failed: " + server->errorString().toStdString());
        delete server;
        return 0;
    }
    front_->bind(server);
    if (bucket_->listen() == 0) return 0;
    return server->serverPort();
}

int64_t Service::now() const {
    return QDateTime::currentMSecsSinceEpoch() + clockOffsetMs_;
}

int64_t Service::serverTs() {
    const int64_t t = now();
    lastServerTs_ = t > lastServerTs_ ? t : lastServerTs_ + 1;
    return lastServerTs_;
}

std::string Service::jsonFrame(const char* type, const Json& payload) const {
    Json frame = Json::object();
    frame["type"] = type;
    frame["payload"] = payload;
    return frame.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Service::addRoute(const char* method, const char* path, Access access, Handler handler, size_t maxBody) {
    Route r;
    r.method = method;
    const std::string p(path);
    size_t start = 1;
    while (start <= p.size()) {
        size_t slash = p.find('/', start);
        if (slash == std::string::npos) slash = p.size();
        if (slash > start) r.pattern.push_back(p.substr(start, slash - start));
        start = slash + 1;
    }
    r.access = access;
    r.maxBody = maxBody;
    r.handler = std::move(handler);
    routes_.push_back(std::move(r));
}

void Service::addRawRoute(const char* method, const char* path, Access access, Handler handler, size_t maxBody) {
    addRoute(method, path, access, std::move(handler), maxBody);
    routes_.back().rawBody = true;
}

void Service::checkAppVersion(const HttpRequest& req) {
    const std::string version = req.header("x-kavru-app-version");
    // Without a minimum above 0.0.0 every version passes, a missing one too;
    // above it, a version must be given and readable.
    if (compareVersions(minimumAppVersion_, "0.0.0") <= 0) return;
    static const std::regex readable("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$");
    if (std::regex_match(version, readable) && compareVersions(version, minimumAppVersion_) >= 0) return;
    Json details = Json::object();
    details["minimum_app_version"] = minimumAppVersion_;
    details["update_url"] = updateUrl_ ? Json(*updateUrl_) : Json(nullptr);
    throw ApiError(426, "APP_TOO_OLD", "this version of the app is no longer supported", details);
}

HttpResponse Service::handleHttp(const HttpRequest& req) {
    HttpResponse response;
    std::string routeName = "(no route)";
    try {
        const bool isTest = !req.segments.empty() && req.segments[0] == "_test";
        if (!isTest) checkAppVersion(req);
        const Route* found = nullptr;
        bool pathMatched = false;
        std::vector<std::string> caps;
        for (const Route& r : routes_) {
            if (r.pattern.size() != req.segments.size()) continue;
            std::vector<std::string> c;
            bool ok = true;
            for (size_t i = 0; i < r.pattern.size() && ok; ++i) {
                if (r.pattern[i] == "*") {
                    if (req.segments[i].empty())
                        ok = false;
                    else
                        c.push_back(req.segments[i]);
                } else if (r.pattern[i] != req.segments[i]) {
                    ok = false;
                }
            }
            if (!ok) continue;
            pathMatched = true;
            if (r.method != req.method) continue;
            found = &r;
            caps = std::move(c);
            break;
        }
        if (found) {
            routeName.clear();
            for (const std::string& part : found->pattern) routeName += "/" + part;
        }
        if (!found) {
            if (pathMatched) throw ApiError(405, "METHOD_NOT_ALLOWED", "method not allowed here");
            throw ApiError(404, "NOT_FOUND", "no such resource");
        }
        if (!isTest) {
            if (const auto fault = takeEndpointFault(req.method, routeName)) {
                logLine(req.method + " " + routeName + (fault->hang ? " held unanswered" : " failed") +
                        " by test control");
                if (fault->hang) {
                    response.unanswered = true;
                    return response;
                }
                throw ApiError(fault->status, "INTERNAL", "internal error");
            }
        }
        if (req.body.size() > static_cast<qsizetype>(found->maxBody))
            throw ApiError(413, "PAYLOAD_TOO_LARGE", "the request body is too large",
                           Json{{"max_bytes", found->maxBody}});
        if (req.segments.size() >= 2 && req.segments[1] == "auth") {
            if (auto wait = limits_.hit("auth_ip", req.remote, now()))
                throw waitError(429, "RATE_LIMITED", "too many requests from this address", *wait);
        }
        Ctx ctx{req, std::move(caps), std::nullopt, Json::object()};
        if (!found->rawBody && !req.body.trimmed().isEmpty()) {
            Json parsed = Json::parse(req.body.constBegin(), req.body.constEnd(), nullptr, false);
            if (parsed.is_discarded()) throw ApiError(400, "INVALID_JSON", "the body is not valid JSON");
            if (!parsed.is_object()) throw ApiError(400, "INVALID_JSON", "the body must be a JSON object");
            ctx.body = std::move(parsed);
        }
        auto result = inTransaction([&] {
            if (found->access == Access::User || found->access == Access::UserEvenSuspended)
                ctx.caller = authenticate(req, found->access == Access::UserEvenSuspended);
            auto answer = found->handler(ctx);
            // Test control: this request's work cannot be stored, as if its commit failed.
            if (!isTest && failNextRequestCommits_ > 0) {
                --failNextRequestCommits_;
                throw std::runtime_error("failing on request of test control");
            }
            return answer;
        });
        if (ctx.answer)
            response = std::move(*ctx.answer);
        else if (result)
            response.body = std::move(*result);
        else
            response.status = 204;
        logLine(req.method + " " + routeName + " " + std::to_string(response.status));
    } catch (const ApiError& e) {
        response.status = e.status;
        response.body = errorBody(e);
        response.retryAfter = e.retryAfterSeconds;
        // The route pattern, never the path: paths may hold invite tokens.
        logLine(req.method + " " + routeName + " " + std::to_string(e.status) + " " + e.code);
        if (e.status >= 500) logLine(std::string("  cause: ") + e.what());
    } catch (const std::exception& e) {
        logLine(std::string("request failed unexpectedly: ") + e.what());
        response.status = 500;
        response.body = errorBody(ApiError(500, "INTERNAL", "internal error"));
    }
    return response;
}

std::optional<Caller> Service::callerForToken(const std::string& token, std::string* failureCode) {
    if (token.empty()) {
        *failureCode = "UNAUTHORIZED";
        return std::nullopt;
    }
    auto row = store_->one(
        "SELECT t.user_id, t.device_id, t.expires_at, d.revoked_at FROM tokens t JOIN devices d ON d.id = t.device_id "
        "WHERE t.hash = ? AND t.kind = 'access'",
        sha256Hex(token));
    if (!row || !row->isNull(3)) {
        *failureCode = "UNAUTHORIZED";
        return std::nullopt;
    }
    if (row->i64(2) <= now()) {
        *failureCode = "TOKEN_EXPIRED";
        return std::nullopt;
    }
    return Caller{row->str(0), row->i64(1)};
}

Caller Service::authenticate(const HttpRequest& req, bool allowSuspended) {
    const std::string header = req.header("authorization");
    std::string token;
    if (header.rfind("Bearer ", 0) == 0) token = header.substr(7);
    std::string code;
    auto caller = callerForToken(token, &code);
    if (!caller) {
        throw ApiError(401, code, code == "TOKEN_EXPIRED" ? "the access token has expired" : "sign in first");
    }
    if (!allowSuspended) requireNotSuspended(caller->userId);
    return *caller;
}

void Service::requireNotSuspended(const std::string& userId) {
    auto row = store_->one("SELECT suspended_reason, suspended_at FROM users WHERE id = ? AND suspended_at IS NOT NULL",
                           userId);
    if (!row) return;
    Json details = Json::object();
    details["reason"] = row->str(0);
    details["suspended_at"] = isoTime(row->i64(1));
    throw ApiError(403, "ACCOUNT_SUSPENDED", "this account is suspended", details);
}

void Service::checkRateLimit(const std::string& policy, const std::string& key, const char* code, int status) {
    if (auto wait = limits_.hit(policy, key, now())) {
        ApiError e = waitError(status, code, "too many requests; try again later", *wait);
        if (std::string(code) == "FRIEND_RATE_LIMITED") e.details["resets_at"] = isoTime(now() + *wait * 1000);
        throw e;
    }
}

// ---- lookups ----

std::optional<Row> Service::userRow(const std::string& userId) {
    return store_->one(
        "SELECT id, username, display_name, bio, avatar, deleted_at, created_at, appear_offline, avatar_visibility, "
        "email, suspended_at FROM users WHERE id = ?",
        userId);
}

bool Service::userExists(const std::string& userId) {
    return store_->one("SELECT 1 FROM users WHERE id = ? AND deleted_at IS NULL", userId).has_value();
}

bool Service::userDeleted(const std::string& userId) {
    return store_->one("SELECT 1 FROM users WHERE id = ? AND deleted_at IS NOT NULL", userId).has_value();
}

std::string Service::usernameOf(const std::string& userId) {
    auto r = store_->one("SELECT username FROM users WHERE id = ?", userId);
    return r ? r->str(0) : std::string();
}

std::optional<std::string> Service::displayNameOf(const std::string& userId) {
    auto r = store_->one("SELECT display_name FROM users WHERE id = ?", userId);
    return r ? r->optStr(0) : std::nullopt;
}

bool Service::isBlocked(const std::string& blocker, const std::string& blocked) {
    return store_->one("SELECT 1 FROM blocks WHERE blocker = ? AND blocked = ?", blocker, blocked).has_value();
}

bool Service::eitherBlocked(const std::string& a, const std::string& b) {
    return isBlocked(a, b) || isBlocked(b, a);
}

bool Service::areFriends(const std::string& a, const std::string& b) {
    return store_->one("SELECT 1 FROM friends WHERE user_id = ? AND friend_id = ?", a, b).has_value();
}

std::vector<int64_t> Service::activeDevices(const std::string& userId) {
    std::vector<int64_t> out;
    for (const Row& r :
         store_->all("SELECT id FROM devices WHERE user_id = ? AND revoked_at IS NULL ORDER BY id", userId))
        out.push_back(r.i64(0));
    return out;
}

std::vector<std::string> Service::membersOf(const std::string& conversationId) {
    std::vector<std::string> out;
    for (const Row& r :
         store_->all("SELECT user_id FROM members WHERE conversation_id = ? ORDER BY joined_at, rowid", conversationId))
        out.push_back(r.str(0));
    return out;
}

bool Service::isMember(const std::string& conversationId, const std::string& userId) {
    return store_->one("SELECT 1 FROM members WHERE conversation_id = ? AND user_id = ?", conversationId, userId)
        .has_value();
}

std::set<std::string> Service::contactsOf(const std::string& userId) {
    std::set<std::string> out;
    for (const Row& r : store_->all("SELECT friend_id FROM friends WHERE user_id = ?", userId)) out.insert(r.str(0));
    for (const Row& r : store_->all(
             "SELECT DISTINCT m2.user_id FROM members m1 JOIN members m2 ON m1.conversation_id = m2.conversation_id "
             "WHERE m1.user_id = ? AND m2.user_id <> ?",
             userId, userId))
        out.insert(r.str(0));
    return out;
}

Json Service::userObject(const std::string& userId, const std::string& viewer) {
    auto r = userRow(userId);
    if (!r) throw notFound("no such user");
    const bool deleted = !r->isNull(5);
    Json u = Json::object();
    u["user_id"] = r->str(0);
    u["username"] = deleted ? Json(nullptr) : (r->isNull(1) ? Json(nullptr) : Json(r->str(1)));
    u["display_name"] = deleted || r->isNull(2) ? Json(nullptr) : Json(r->str(2));
    u["bio"] = deleted || r->isNull(3) ? Json(nullptr) : Json(r->str(3));
    const bool avatarVisible = userId == viewer || r->str(8) != "friends" || areFriends(userId, viewer);
    u["avatar"] = deleted || r->isNull(4) || !avatarVisible ? Json(nullptr) : Json(r->str(4));
    u["is_bot"] = isBotUser(userId);
    u["deleted"] = deleted;
    if (userId == viewer) {
        u["email"] = r->str(9);
        u["appear_offline"] = r->i64(7) != 0;
        u["avatar_visibility"] = r->str(8);
        u["created_at"] = isoTime(r->i64(6));
        u["maker"] = makerApproval(userId);
    }
    return u;
}

Json Service::deviceRowJson(const Row& d, int64_t currentDeviceId) {
    // d: id, platform, label, created_at
    Json row = Json::object();
    row["id"] = d.i64(0);
    row["platform"] = d.str(1);
    row["label"] = d.isNull(2) ? Json(nullptr) : Json(d.str(2));
    row["created_at"] = isoTime(d.i64(3));
    row["is_current"] = d.i64(0) == currentDeviceId;
    return row;
}

// ---- events ----

void Service::emitDurable(int64_t deviceId, const std::string& type, const Json& payload, const std::string& sender) {
    const std::string messageId = payload.value("message_id", std::string());
    store_->run(
        "INSERT OR IGNORE INTO deliveries(device_id, message_id, sender, type, payload, durable, created_at) "
        "VALUES (?, ?, ?, ?, ?, 1, ?)",
        deviceId, messageId, sender, type, payload.dump(-1, ' ', false, Json::error_handler_t::replace), now());
    fx_.pumpDevices.insert(deviceId);
}

void Service::emitDurableToUser(const std::string& userId, const std::string& type, Json payload) {
    if (!payload.contains("message_id")) payload["message_id"] = newUuid();
    for (int64_t d : activeDevices(userId)) emitDurable(d, type, payload);
}

void Service::emitOnce(int64_t deviceId, const std::string& type, const Json& payload) {
    // A connected device takes it at once; otherwise it waits for the next connection.
    if (deviceSocket_.count(deviceId)) {
        emitLiveToDevice(deviceId, type, payload);
        return;
    }
    store_->run(
        "INSERT INTO deliveries(device_id, message_id, sender, type, payload, durable, created_at) VALUES (?, NULL, "
        "'', ?, ?, 0, ?)",
        deviceId, type, payload.dump(-1, ' ', false, Json::error_handler_t::replace), now());
    fx_.pumpDevices.insert(deviceId);
}

void Service::emitLiveToDevice(int64_t deviceId, const std::string& type, const Json& payload) {
    fx_.live.push_back({deviceId, jsonFrame(type.c_str(), payload)});
}

void Service::emitLiveToUser(const std::string& userId, const std::string& type, const Json& payload) {
    const std::string text = jsonFrame(type.c_str(), payload);
    for (int64_t d : activeDevices(userId)) fx_.live.push_back({d, text});
}

void Service::flushEffectsSafely() {
    try {
        flushEffects();
    } catch (const std::exception& e) {
        logLine(std::string("writing socket frames failed: ") + e.what());
    }
}

void Service::flushEffects() {
    Effects fx = std::move(fx_);
    fx_ = Effects{};
    for (const auto& [user, reason] : fx.closeUsers) closeUserSockets(user, reason);
    for (const auto& [device, reason] : fx.closeDevices) closeDeviceSockets(device, reason);
    for (int64_t d : fx.pumpDevices) pumpDevice(d);
    for (const LiveFrame& f : fx.live) {
        auto it = deviceSocket_.find(f.deviceId);
        if (it == deviceSocket_.end()) continue;
        auto c = conns_.find(it->second);
        if (c != conns_.end()) writeFrame(c->second, f.text);
    }
    for (const auto& [botId, text] : fx.botFrames) {
        auto it = botSocket_.find(botId);
        if (it != botSocket_.end()) it->second->sendTextMessage(QString::fromStdString(text));
    }
    for (const auto& [devices, text] : fx.fanout) {
        for (int64_t d : devices) {
            auto it = deviceSocket_.find(d);
            if (it != deviceSocket_.end()) it->second->sendTextMessage(*text);
        }
    }
    for (int64_t d : fx.presenceSnapshots) sendPresenceSnapshot(d);
    for (const std::string& u : fx.presenceChanged) broadcastPresence(u);
}

}  // namespace kavru::devservice
