#pragma once

// Turns a sign-in or a verified sign-up into a stored session on this
// device: device keys, the service's admission, tokens, profile, owner
// marker and one-time prekeys.

#include "core/network/account_api.h"

#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

namespace kavru {
class TokenStorage;
}  // namespace kavru
namespace kavru::storage {
class AppDatabase;
}
namespace kavru::crypto {
class DeviceKeyManager;
}  // namespace kavru::crypto

namespace kavru::auth {

class DataEraser;

// What the sign-in and code forms need of the admitter (tests fake it).
class SessionAdmission {
public:
    virtual ~SessionAdmission() = default;
    // `revokeDeviceId` names a device of the account the service signs out
    // to make room for this one (sent only when above 0).
    virtual QCoro::Task<AuthAdmitResult> admitLogin(QString email, QString password,
                                                    std::optional<int64_t> revokeDeviceId = std::nullopt) = 0;
    // Admits the account created with `email` once its e-mailed code is confirmed.
    virtual QCoro::Task<AuthAdmitResult> admitVerify(QString code, QString email) = 0;
};

// Failures reach the caller unchanged (a refusal as the HTTP client's
// failure carrying its ApiException); steps already done stay done.
//
// Another account's local data is erased only once the service admitted the
// new session and named a user other than the one the owner marker records,
// so a mistyped e-mail or a wrong password never costs the previous owner's
// messages; the device keys just made are spared by that erase. Data a
// deleted account left behind is erased the same way, whoever signs in, and
// its erase-pending mark cleared before the new session is stored. Once the
// tokens are stored, a failed one-time prekey upload is only logged: the
// session is admitted, and the session start's top-up publishes them.
class SessionAdmitter final : public SessionAdmission {
public:
    SessionAdmitter(crypto::DeviceKeyManager& keys, KeyApi& keyApi, TokenStorage& tokens, DataEraser& eraser,
                    AuthApi& authApi, storage::AppDatabase& db);

    QCoro::Task<AuthAdmitResult> admitLogin(QString email, QString password,
                                            std::optional<int64_t> revokeDeviceId = std::nullopt) override;
    QCoro::Task<AuthAdmitResult> admitVerify(QString code, QString email) override;

private:
    QCoro::Task<AuthAdmitResult> admit(QString email,
                                       std::function<QCoro::Task<AuthAdmitResult>(IdentityKey, WeeklyPrekeys)> call);

    crypto::DeviceKeyManager& keys_;
    KeyApi& keyApi_;
    TokenStorage& tokens_;
    DataEraser& eraser_;
    AuthApi& authApi_;
    storage::AppDatabase& db_;
};

}  // namespace kavru::auth
