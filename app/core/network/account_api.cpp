#include "core/network/account_api.h"

#include "base/async/spawn.h"
#include "base/bytes/encoding.h"
#include "base/net/path_builder.h"
#include "core/network/api_call.h"
#include "core/network/api_answer.h"

namespace kavru {

namespace {

Json b64(const Bytes& bytes) {
    return toBase64(bytes);
}

Bytes reqBytes(const Json& obj, const char* key) {
    const QString text = required<QString>(obj, key);
    std::optional<Bytes> bytes = fromBase64(text.toStdString());
    if (!bytes) {
        throw JsonReadError(key, "expected standard base64");
    }
    return std::move(*bytes);
}

std::optional<Bytes> optBytes(const Json& obj, const char* key) {
    if (!memberOf(obj, key)) {
        return std::nullopt;
    }
    return reqBytes(obj, key);
}

QCoro::Task<> requireAccessToken(const std::shared_ptr<SessionTokens>& tokens) {
    const std::optional<QString> token = co_await tokens->getAccessToken();
    if (!token || token->isEmpty()) {
        throw StateError(QStringLiteral("missing access token"));
    }
}

PrekeyCounts countsFrom(const Json& obj, const char* classic, const char* pq) {
    return PrekeyCounts{requiredCount(obj, classic), requiredCount(obj, pq)};
}

}  // namespace

RegisterResult RegisterResult::fromJson(const Json& obj) {
    return RegisterResult{requiredCount(obj, "expires_in_seconds"), requiredCount(obj, "resend_after_seconds")};
}

AuthAdmitResult AuthAdmitResult::fromJson(const Json& obj) {
    AuthAdmitResult out;
    out.userId = required<QString>(obj, "user_id");
    out.deviceId = required<uint32_t>(obj, "device_id");
    out.accessToken = required<QString>(obj, "access_token");
    out.refreshToken = required<QString>(obj, "refresh_token");
    out.username = optional<QString>(obj, "username");
    return out;
}

DeviceRow DeviceRow::fromJson(const Json& obj) {
    DeviceRow out;
    out.id = required<uint32_t>(obj, "id");
    out.platform = optional<QString>(obj, "platform").value_or(QString());
    std::optional<QString> label = lenient<QString>(obj, "label");
    if (label && !label->isEmpty()) {
        out.label = label;
    }
    out.createdAt = required<QDateTime>(obj, "created_at");
    out.isCurrent = optional<bool>(obj, "is_current").value_or(false);
    return out;
}

DeviceListing DeviceListing::fromJson(const Json& obj) {
    DeviceListing out;
    out.limit = requiredCount(obj, "limit");
    out.devices = readObjects<DeviceRow>(requiredList(obj, "devices"), "devices", &DeviceRow::fromJson);
    return out;
}

Json Prekey::toJson() const {
    Json out{{"id", id}, {"public_key", b64(publicKey)}};
    if (signature) {
        out["signature"] = b64(*signature);
    }
    return out;
}

Prekey Prekey::fromJson(const Json& obj, const char* name) {
    if (!obj.is_object()) {
        throw JsonReadError(name, "expected an object");
    }
    Prekey out;
    out.id = required<uint32_t>(obj, "id");
    out.publicKey = reqBytes(obj, "public_key");
    out.signature = optBytes(obj, "signature");
    return out;
}

KeyBundle KeyBundle::fromJson(const Json& obj) {
    KeyBundle out;
    out.identity.signingKey = reqBytes(obj, "identity_signing_key");
    out.identity.agreementKey = reqBytes(obj, "identity_agreement_key");
    out.identity.signature = reqBytes(obj, "identity_signature");
    const auto prekey = [&](const char* key) -> std::optional<Prekey> {
        const Json* v = memberOf(obj, key);
        if (!v) {
            return std::nullopt;
        }
        return Prekey::fromJson(*v, key);
    };
    out.weeklyPrekey = prekey("weekly_prekey");
    out.pqWeeklyPrekey = prekey("pq_weekly_prekey");
    out.oneTimePrekey = prekey("prekey");
    out.pqOneTimePrekey = prekey("pq_prekey");
    return out;
}

Json deviceKeysJson(const IdentityKey& identity, const WeeklyPrekeys& weekly) {
    return Json{{"identity_signing_key", b64(identity.signingKey)},
                {"identity_agreement_key", b64(identity.agreementKey)},
                {"identity_signature", b64(identity.signature)},
                {"weekly_prekey", weekly.classic.toJson()},
                {"pq_weekly_prekey", weekly.postQuantum.toJson()}};
}

QCoro::Task<RegisterResult> AuthApi::registerAccount(QString email, QString username, QString password) const {
    return call::read<RegisterResult>(
        client_,
        call::request("POST", QStringLiteral("/v1/auth/register"),
                      Json{{"email", toStd(email)}, {"username", toStd(username)}, {"password", toStd(password)}}),
        &RegisterResult::fromJson);
}

namespace {

Json admitBody(Json head, const IdentityKey& identity, const WeeklyPrekeys& weekly) {
    head["platform"] = "macos";
    const Json keys = deviceKeysJson(identity, weekly);
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        head[it.key()] = it.value();
    }
    return head;
}

}  // namespace

QCoro::Task<AuthAdmitResult> AuthApi::verify(QString email, QString code, IdentityKey identity,
                                             WeeklyPrekeys weekly) const {
    Json body = admitBody(Json{{"email", toStd(email)}, {"code", toStd(code)}}, identity, weekly);
    return call::read<AuthAdmitResult>(
        client_, call::request("POST", QStringLiteral("/v1/auth/verify"), std::move(body)), &AuthAdmitResult::fromJson);
}

QCoro::Task<AuthAdmitResult> AuthApi::login(QString email, QString password, IdentityKey identity, WeeklyPrekeys weekly,
                                            std::optional<int64_t> revokeDeviceId) const {
    Json body = admitBody(Json{{"email", toStd(email)}, {"password", toStd(password)}}, identity, weekly);
    if (revokeDeviceId && *revokeDeviceId > 0) {
        body["revoke_device_id"] = *revokeDeviceId;
    }
    return call::read<AuthAdmitResult>(
        client_, call::request("POST", QStringLiteral("/v1/auth/login"), std::move(body)), &AuthAdmitResult::fromJson);
}

QCoro::Task<ForgotResult> AuthApi::forgotPassword(QString email) const {
    return call::read<ForgotResult>(
        client_, call::request("POST", QStringLiteral("/v1/auth/password/forgot"), Json{{"email", toStd(email)}}),
        &RegisterResult::fromJson);
}

QCoro::Task<> AuthApi::resetPassword(QString email, QString code, QString password) const {
    return call::send(
        client_, call::request("POST", QStringLiteral("/v1/auth/password/reset"),
                               Json{{"email", toStd(email)}, {"code", toStd(code)}, {"password", toStd(password)}}));
}

QCoro::Task<> AuthApi::changePassword(QString currentPassword, QString newPassword) const {
    return call::send(client_, call::request("POST", QStringLiteral("/v1/auth/password/change"),
                                             Json{{"current_password", toStd(currentPassword)},
                                                  {"new_password", toStd(newPassword)}}));
}

QCoro::Task<bool> AuthApi::refreshSession() const {
    co_return co_await client_->refreshSession();
}

QCoro::Task<std::vector<DeviceEntry>> DeviceApi::listDevices(QString userId) const {
    const QString path = PathBuilder(QStringLiteral("/v1")).seg(QStringLiteral("devices")).id(userId).build();
    co_await requireAccessToken(tokens_);
    const HttpResponse r = co_await client_->get(path);
    std::vector<DeviceEntry> entries = readAnswer(r, [](const Json& obj) {
        std::vector<DeviceEntry> out;
        for (const Json& item : requiredList(obj, "devices")) {
            if (!item.is_object()) {
                throw JsonReadError("devices", "holds an item that is not an object");
            }
            out.push_back(DeviceEntry{required<uint32_t>(item, "device_id")});
        }
        return out;
    });
    if (watch_) {
        std::vector<uint32_t> ids;
        for (const auto& e : entries) {
            ids.push_back(e.deviceId);
        }
        co_await watch_->sawDeviceList(userId, ids);
    }
    co_return entries;
}

QCoro::Task<DeviceListing> DeviceApi::listMyDevices() const {
    const HttpResponse r = co_await client_->get(QStringLiteral("/v1/devices/me"));
    DeviceListing listing = readAnswer(r, &DeviceListing::fromJson);
    if (watch_) {
        const std::optional<QString> userId = co_await tokens_->getUserId();
        if (userId && !userId->isEmpty()) {
            std::vector<uint32_t> ids;
            for (const auto& d : listing.devices) {
                ids.push_back(d.id);
            }
            co_await watch_->sawDeviceList(*userId, ids);
        }
    }
    co_return listing;
}

QCoro::Task<> DeviceApi::sendWithin(HttpRequest request, int64_t ms) const {
    auto cancel = std::make_shared<CancelHandle>();
    request.cancel = cancel;
    TimerHandle timer = clock_.singleShot(ms, [cancel] { cancel->cancel(); });
    co_await client_->send(std::move(request));
}

QCoro::Task<> DeviceApi::deleteDevice(uint32_t deviceId, std::optional<int64_t> withinMs) const {
    HttpRequest request;
    request.method = "DELETE";
    request.path = PathBuilder(QStringLiteral("/v1")).seg(QStringLiteral("devices")).id(int64_t(deviceId)).build();
    if (withinMs) {
        co_await sendWithin(std::move(request), *withinMs);
    } else {
        co_await client_->send(std::move(request));
    }
}

QCoro::Task<> DeviceApi::deleteVoipPushToken() const {
    HttpRequest request;
    request.method = "DELETE";
    request.path = QStringLiteral("/v1/devices/voip-push-token");
    co_await sendWithin(std::move(request), 5000);
}

QCoro::Task<PrekeyCounts> KeyApi::uploadBundle(std::vector<Prekey> prekeys, std::vector<Prekey> pqPrekeys,
                                               std::optional<WeeklyPrekeys> weeklyPrekeys) const {
    co_await requireAccessToken(tokens_);
    Json body = Json::object();
    if (weeklyPrekeys) {
        body["weekly_prekey"] = weeklyPrekeys->classic.toJson();
        body["pq_weekly_prekey"] = weeklyPrekeys->postQuantum.toJson();
    }
    Json classic = Json::array();
    for (const auto& p : prekeys) {
        classic.push_back(p.toJson());
    }
    Json pq = Json::array();
    for (const auto& p : pqPrekeys) {
        pq.push_back(p.toJson());
    }
    body["prekeys"] = std::move(classic);
    body["pq_prekeys"] = std::move(pq);
    const HttpResponse r = co_await client_->post(QStringLiteral("/v1/keys/bundle"), std::move(body));
    co_return readAnswer(r, [](const Json& obj) { return countsFrom(obj, "prekeys_stored", "pq_prekeys_stored"); });
}

QCoro::Task<PrekeyCounts> KeyApi::prekeyCounts() const {
    co_await requireAccessToken(tokens_);
    const HttpResponse r = co_await client_->get(QStringLiteral("/v1/keys/count"));
    co_return readAnswer(r, [](const Json& obj) { return countsFrom(obj, "count", "pq_count"); });
}

QCoro::Task<KeyBundle> KeyApi::fetchBundle(QString userId, uint32_t deviceId) const {
    const QString path = PathBuilder(QStringLiteral("/v1"))
                             .seg(QStringLiteral("keys"))
                             .seg(QStringLiteral("bundle"))
                             .id(userId)
                             .id(int64_t(deviceId))
                             .build();
    co_await requireAccessToken(tokens_);
    std::optional<HttpResponse> r;
    bool gone = false;
    try {
        r = co_await client_->get(path);
    } catch (const HttpFailure& f) {
        if (!f.response() || f.response()->status != 404) {
            throw;
        }
        gone = true;
    }
    if (gone) {
        throw DeviceGone(userId, deviceId);
    }
    co_return readAnswer(*r, &KeyBundle::fromJson);
}

QCoro::Task<bool> AccountSuspensionApi::probe() const {
    try {
        co_await client_->get(QStringLiteral("/v1/users/me"));
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<> AppUpdateApi::ask() const {
    try {
        co_await client_->get(QStringLiteral("/v1/app/update"));
    } catch (const std::exception&) {}
}

SubscriptionBag watchAppUpdate(AppUpdateStore& store, std::function<QCoro::Task<>()> ask, std::function<void()> tooOld,
                               Stream<WsSignal>& refusedAsTooOld, std::function<QCoro::Task<>()> stop) {
    SubscriptionBag bag;
    bag += refusedAsTooOld.listen([&store, ask, stop](const WsSignal&) {
        if (!store.value()) {
            spawn(ask(), "update check");
        } else {
            spawn(stop(), "socket stop");
        }
    });
    bag += store.update().changes().listen([stop, tooOld](const std::optional<AppUpdate>& update) {
        if (!update) {
            return;
        }
        spawn(stop(), "socket stop");
        if (tooOld) {
            tooOld();
        }
    });
    return bag;
}

}  // namespace kavru
