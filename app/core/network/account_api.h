#pragma once

#include "base/bytes/bytes.h"
#include "base/stream/stream.h"
#include "base/time/clock.h"
#include "core/model/device_address.h"
#include "core/network/api_client.h"
#include "core/network/key_models.h"
#include "core/network/ws_manager.h"
#include "core/session/app_update_store.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavru {

struct RegisterResult {
    int64_t expiresInSeconds = 0;
    int64_t resendAfterSeconds = 0;
    static RegisterResult fromJson(const Json& obj);
};
using ForgotResult = RegisterResult;

struct AuthAdmitResult {
    QString userId;
    uint32_t deviceId = 0;
    QString accessToken;
    QString refreshToken;
    std::optional<QString> username;
    bool operator==(const AuthAdmitResult&) const = default;
    static AuthAdmitResult fromJson(const Json& obj);
};

struct DeviceRow {
    uint32_t id = 0;
    QString platform;
    std::optional<QString> label;
    QDateTime createdAt;
    bool isCurrent = false;
    static DeviceRow fromJson(const Json& obj);
};

struct DeviceListing {
    int64_t limit = 0;
    std::vector<DeviceRow> devices;
    static DeviceListing fromJson(const Json& obj);
};

// Told of every device list the service gave for a user.
class DeviceListWatch {
public:
    virtual ~DeviceListWatch() = default;
    virtual QCoro::Task<> sawDeviceList(const QString& userId, const std::vector<uint32_t>& deviceIds) = 0;
};

// The device keys object of the sign-in and verify bodies.
Json deviceKeysJson(const IdentityKey& identity, const WeeklyPrekeys& weekly);

class AuthApi {
public:
    explicit AuthApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<RegisterResult> registerAccount(QString email, QString username, QString password) const;
    QCoro::Task<AuthAdmitResult> verify(QString email, QString code, IdentityKey identity, WeeklyPrekeys weekly) const;
    QCoro::Task<AuthAdmitResult> login(QString email, QString password, IdentityKey identity, WeeklyPrekeys weekly,
                                       std::optional<int64_t> revokeDeviceId = std::nullopt) const;
    QCoro::Task<ForgotResult> forgotPassword(QString email) const;
    QCoro::Task<> resetPassword(QString email, QString code, QString password) const;
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword) const;
    QCoro::Task<bool> refreshSession() const;

private:
    std::shared_ptr<ApiClient> client_;
};

// The device endpoints. `listDevices` is virtual so tests can fake it.
class DeviceApi {
public:
    DeviceApi(std::shared_ptr<ApiClient> client, std::shared_ptr<SessionTokens> tokens,
              std::shared_ptr<DeviceListWatch> watch, Clock& clock)
        : client_(std::move(client)), tokens_(std::move(tokens)), watch_(std::move(watch)), clock_(clock) {}
    virtual ~DeviceApi() = default;
    virtual QCoro::Task<std::vector<DeviceEntry>> listDevices(QString userId) const;
    QCoro::Task<DeviceListing> listMyDevices() const;
    // Cancelled when `withinMs` passes, when given.
    QCoro::Task<> deleteDevice(uint32_t deviceId, std::optional<int64_t> withinMs = std::nullopt) const;
    // Cancelled after 5 s.
    QCoro::Task<> deleteVoipPushToken() const;

protected:
    // For fakes, which answer `listDevices` themselves.
    explicit DeviceApi(Clock& clock) : clock_(clock) {}

private:
    QCoro::Task<> sendWithin(HttpRequest request, int64_t ms) const;

    std::shared_ptr<ApiClient> client_;
    std::shared_ptr<SessionTokens> tokens_;
    std::shared_ptr<DeviceListWatch> watch_;
    Clock& clock_;
};

// The key endpoints; virtual so tests can fake them. A refusal reaches the
// caller as the HTTP client's failure carrying its ApiException.
class KeyApi {
public:
    KeyApi(std::shared_ptr<ApiClient> client, std::shared_ptr<SessionTokens> tokens)
        : client_(std::move(client)), tokens_(std::move(tokens)) {}
    virtual ~KeyApi() = default;
    // POST "/v1/keys/bundle": the two lists, and the weekly pair when given.
    virtual QCoro::Task<PrekeyCounts> uploadBundle(std::vector<Prekey> prekeys, std::vector<Prekey> pqPrekeys,
                                                   std::optional<WeeklyPrekeys> weeklyPrekeys = std::nullopt) const;
    virtual QCoro::Task<PrekeyCounts> prekeyCounts() const;
    // Throws DeviceGone when the service answers 404.
    virtual QCoro::Task<KeyBundle> fetchBundle(QString userId, uint32_t deviceId) const;

protected:
    KeyApi() = default;

private:
    std::shared_ptr<ApiClient> client_;
    std::shared_ptr<SessionTokens> tokens_;
};

// Is the account still usable: true when any answer comes.
class AccountSuspensionApi {
public:
    explicit AccountSuspensionApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<bool> probe() const;

private:
    std::shared_ptr<ApiClient> client_;
};

// Asks whether the service requires an update; its 426 fills the store
// through the HTTP client. Every failure is swallowed.
class AppUpdateApi {
public:
    explicit AppUpdateApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<> ask() const;

private:
    std::shared_ptr<ApiClient> client_;
};

// Attaches the too-old behaviour: on each refused socket upgrade, ask the
// service (store empty) or stop the socket (store filled); when the store
// changes to an update, stop the socket and run `tooOld`.
SubscriptionBag watchAppUpdate(AppUpdateStore& store, std::function<QCoro::Task<>()> ask, std::function<void()> tooOld,
                               Stream<WsSignal>& refusedAsTooOld, std::function<QCoro::Task<>()> stop);

}  // namespace kavru
