#include "core/crypto/crypto_module.h"

#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/crypto/chat_crypto.h"
#include "core/crypto/device_key_manager.h"
#include "core/crypto/ratchet_sessions.h"
#include "core/crypto/sender_key_crypto.h"
#include "core/crypto/sender_key_manager.h"
#include "core/crypto/store/sql_crypto_tables.h"
#include "core/network/account_api.h"
#include "core/session/session_services.h"
#include "core/storage/app_database.h"

namespace kavru::crypto {
namespace {

// The top-up as the session controller runs it: whether something was
// published is of no interest there.
class TopUpStock final : public session::PrekeyStock {
public:
    explicit TopUpStock(PreKeyTopUp& topUp) : topUp_(topUp) {}
    QCoro::Task<> topUpIfNeeded() override {
        auto running = topUp_.topUpIfNeeded();
        co_await running;
    }

private:
    PreKeyTopUp& topUp_;
};

}  // namespace

void registerCrypto(ServiceRegistry& registry) {
    registry.registerLazySingleton<CryptoDatabase>(
        [](ServiceRegistry& r) { return std::make_unique<AppDatabaseCrypto>(r.get<storage::AppDatabase>()); });
    registry.registerLazySingleton<DeviceKeyManager>([](ServiceRegistry& r) {
        return std::make_unique<DeviceKeyManager>(r.get<CryptoDatabase>(), r.get<SecretsStore>(),
                                                  r.get<SignedInDevice>(), r.get<Clock>());
    });
    registry.registerLazySingleton<PreKeyTopUp>(
        [](ServiceRegistry& r) { return std::make_unique<PreKeyTopUp>(r.get<KeyApi>(), r.get<DeviceKeyManager>()); });
    registry.registerLazySingleton<session::PrekeyStock>(
        [](ServiceRegistry& r) { return std::make_unique<TopUpStock>(r.get<PreKeyTopUp>()); });
    registry.registerLazySingleton<RatchetSessions>([](ServiceRegistry& r) {
        return std::make_unique<RatchetSessions>(r.get<CryptoDatabase>(), r.get<DeviceKeyManager>(), r.get<Clock>());
    });
    registry.registerLazySingleton<ChatCrypto>([](ServiceRegistry& r) {
        return std::make_unique<ChatCrypto>(r.get<CryptoDatabase>(), r.get<KeyApi>(), r.get<RatchetSessions>(),
                                            &r.get<DeviceSightings>());
    });
    registry.registerLazySingleton<SenderKeyCrypto>([](ServiceRegistry& r) {
        return std::make_unique<SenderKeyCrypto>(r.get<CryptoDatabase>(), r.get<SignedInDevice>(),
                                                 r.get<ScopeResolver>(), r.get<ChatCrypto>(), r.get<Clock>());
    });
    registry.registerLazySingleton<SenderKeyManager>([](ServiceRegistry& r) {
        return std::make_unique<SenderKeyManager>(r.get<SignedInDevice>(), r.get<ChatCrypto>(),
                                                  r.get<SenderKeyCrypto>(), r.get<DeviceApi>(), r.get<Clock>());
    });
}

}  // namespace kavru::crypto
