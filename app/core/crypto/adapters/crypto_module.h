#pragma once

// The encryption layer as the service registry builds it: one of each
// service, wired over the local database, the keychain, the signed-in
// device and the key and device endpoints.

#include "base/time/clock.h"
#include "core/crypto/adapters/service_adapters.h"
#include "core/crypto/chat_crypto.h"
#include "core/crypto/device_key_manager.h"
#include "core/crypto/ratchet_sessions.h"
#include "core/crypto/sender_key_crypto.h"
#include "core/crypto/sender_key_manager.h"
#include "core/crypto/store/sql_crypto_tables.h"

namespace kavru::crypto {

class CryptoModule {
public:
    CryptoModule(storage::AppDatabase& database, kavru::SecretsStore& keychain, kavru::SignedInDevice& signedIn,
                 const kavru::KeyApi& keyApi, const kavru::DeviceApi& deviceApi, Clock& clock, ScopeResolver& scopes,
                 DeviceSightings* sightings)
        : db(database),
          secrets(keychain),
          device(signedIn),
          keys(keyApi),
          devices(deviceApi),
          deviceKeys(db, secrets, device, clock),
          topUp(keys, deviceKeys),
          sessions(db, deviceKeys, clock),
          chatCrypto(db, keys, sessions, sightings),
          senderKeyCrypto(db, device, scopes, chatCrypto, clock),
          senderKeyManager(device, chatCrypto, senderKeyCrypto, devices, clock) {}

    AppDatabaseCrypto db;
    KeychainSecretsPort secrets;
    SignedInDevicePort device;
    KeyApiPort keys;
    DeviceApiPort devices;
    DeviceKeyManager deviceKeys;
    PreKeyTopUp topUp;
    RatchetSessions sessions;
    ChatCrypto chatCrypto;
    SenderKeyCrypto senderKeyCrypto;
    SenderKeyManager senderKeyManager;
};

}  // namespace kavru::crypto
