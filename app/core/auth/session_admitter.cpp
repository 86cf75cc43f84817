#include "core/auth/session_admitter.h"

#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/auth/local_data_eraser.h"
#include "core/crypto/device_key_manager.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/storage/sql.h"

namespace kavru::auth {

SessionAdmitter::SessionAdmitter(crypto::DeviceKeyManager& keys, KeyApi& keyApi, TokenStorage& tokens,
                                 DataEraser& eraser, AuthApi& authApi, storage::AppDatabase& db)
    : keys_(keys), keyApi_(keyApi), tokens_(tokens), eraser_(eraser), authApi_(authApi), db_(db) {}

QCoro::Task<AuthAdmitResult> SessionAdmitter::admitLogin(QString email, QString password,
                                                         std::optional<int64_t> revokeDeviceId) {
    AuthApi& api = authApi_;
    auto call = [&api, email, password, revokeDeviceId](IdentityKey identity, WeeklyPrekeys weekly) {
        const std::optional<int64_t> revoke =
            revokeDeviceId && *revokeDeviceId > 0 ? revokeDeviceId : std::optional<int64_t>();
        return api.login(email, password, std::move(identity), std::move(weekly), revoke);
    };
    auto admitting = admit(email, call);
    co_return co_await std::move(admitting);
}

QCoro::Task<AuthAdmitResult> SessionAdmitter::admitVerify(QString code, QString email) {
    AuthApi& api = authApi_;
    auto call = [&api, email, code](IdentityKey identity, WeeklyPrekeys weekly) {
        return api.verify(email, code, std::move(identity), std::move(weekly));
    };
    auto admitting = admit(email, call);
    co_return co_await std::move(admitting);
}

QCoro::Task<AuthAdmitResult> SessionAdmitter::admit(
    QString email, std::function<QCoro::Task<AuthAdmitResult>(IdentityKey, WeeklyPrekeys)> call) {
    auto readingMarker = tokens_.getOwnerMarker();
    const std::optional<OwnerMarker> marker = co_await std::move(readingMarker);
    // Data a deleted account left behind (its erase failed) goes before this
    // session's is stored; the mark goes with it, or the next start would
    // erase this session's data instead.
    auto readingPending = tokens_.isErasePending();
    const bool erasePending = co_await std::move(readingPending);

    auto making = keys_.makeIdentity();
    const IdentityKey identity = co_await std::move(making);
    auto taking = keys_.weeklyPrekeysToPublish();
    const std::optional<WeeklyPrekeys> weekly = co_await std::move(taking);
    if (!weekly) throw StateError(QStringLiteral("no weekly prekeys to publish"));

    auto asking = call(identity, *weekly);
    AuthAdmitResult result = co_await std::move(asking);

    // Only now is it known whose account this is: another owner's data goes,
    // the keys just made and the held links stay.
    if (erasePending || (marker && marker->userId != result.userId)) {
        log::info("auth", erasePending ? "erasing the local data a deleted account left behind"
                                       : "another account signed in; erasing the previous owner's local data");
        auto erasing = eraser_.erase(EraseOptions{.keepHeldLinks = true, .keepDeviceKeys = true});
        co_await std::move(erasing);
        if (erasePending) {
            auto unmarking = tokens_.setErasePending(false);
            co_await std::move(unmarking);
        }
    }

    const auto recordBootstrap = [](storage::Conn& c) {
        const bool empty = c.scalarInt(QStringLiteral("SELECT EXISTS (SELECT 1 FROM messages)")).value_or(0) == 0;
        storage::q::setBootstrapPredatesPending(c, empty);
    };
    auto recording = db_.run(recordBootstrap);
    co_await std::move(recording);

    auto accepting = keys_.weeklyPrekeysAccepted(*weekly);
    co_await std::move(accepting);

    auto saving = tokens_.saveTokens(result.accessToken, result.refreshToken, result.userId, int64_t(result.deviceId));
    co_await std::move(saving);
    auto profile = tokens_.saveProfile(result.username);
    co_await std::move(profile);
    auto owner = tokens_.saveOwnerMarker(email, result.userId);
    co_await std::move(owner);

    const QString userId = result.userId;
    const int64_t deviceId = result.deviceId;
    const auto bump = [userId, deviceId](storage::Conn& c) { storage::q::bumpHighestDeviceSeen(c, userId, deviceId); };
    auto bumping = db_.run(bump);
    co_await std::move(bumping);

    // The session is stored: a failure from here on must not make the form
    // try again (a retry would register a second device and orphan this one).
    try {
        auto classic = keys_.makeOneTimePrekeys();
        std::vector<Prekey> prekeys = co_await std::move(classic);
        auto postQuantum = keys_.makePqOneTimePrekeys();
        std::vector<Prekey> pqPrekeys = co_await std::move(postQuantum);
        auto uploading = keyApi_.uploadBundle(std::move(prekeys), std::move(pqPrekeys));
        co_await std::move(uploading);
    } catch (const std::exception&) {
        log::warning("auth", QStringLiteral("one-time prekeys not published after sign-in; the session start "
                                            "publishes them: %1")
                                 .arg(log::errorText(std::current_exception())));
    }
    co_return result;
}

}  // namespace kavru::auth
