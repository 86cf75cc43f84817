#pragma once

// A device whose key tables live in its local database, next to its
// messages and outbox (the encryption layer over AppDatabase), for tests
// that run the engine through real sealing and opening. Its peers are the
// in-memory devices of the encryption layer's tests.

#include "core/crypto/chat_crypto.h"
#include "core/crypto/device_key_manager.h"
#include "core/crypto/ratchet_sessions.h"
#include "core/crypto/sender_key_crypto.h"
#include "core/crypto/store/sql_crypto_tables.h"
#include "core/storage/app_database.h"
#include "platform/keychain/memory_keychain_store.h"

#include "tests/unit/crypto/crypto_world.h"

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kavru::sync::test {

// Scope kinds by id, as the conversation list would answer them.
struct ScopeKinds : crypto::ScopeResolver {
    std::map<std::string, crypto::ScopeKind> kinds;
    std::optional<crypto::ScopeKind> kindOf(const std::string& id) override {
        const auto it = kinds.find(id);
        if (it == kinds.end()) return std::nullopt;
        return it->second;
    }
};

// An in-memory device of the encryption layer with sender keys on top.
struct MemoryMember {
    crypto::test::Device d;
    ScopeKinds scopes;
    crypto::SenderKeyCrypto senderKeys;
    MemoryMember(const std::string& user, uint32_t device, crypto::test::FakeKeyApi& api)
        : d(user, device, api), senderKeys(d.db, d.signedIn, scopes, d.chat, [this] { return d.clock; }) {}
};

struct DatabaseDevice {
    std::string userId;
    uint32_t deviceId;
    Clock& clock;
    crypto::test::FakeKeyApi& api;
    QTemporaryDir dir;
    crypto::test::MemorySecrets secrets;
    MemoryKeychainStore keychain;  // the upgrade wipe's; nothing else uses it
    crypto::test::FixedDevice signedIn;
    std::unique_ptr<storage::AppDatabase> appDb;
    std::unique_ptr<crypto::AppDatabaseCrypto> db;
    std::unique_ptr<crypto::DeviceKeyManager> keys;
    std::unique_ptr<crypto::RatchetSessions> sessions;
    std::unique_ptr<crypto::ChatCrypto> chat;
    ScopeKinds scopes;
    std::unique_ptr<crypto::SenderKeyCrypto> senderKeys;

    DatabaseDevice(std::string user, uint32_t device, Clock& c, crypto::test::FakeKeyApi& keyApi)
        : userId(user), deviceId(device), clock(c), api(keyApi), signedIn(user, device) {
        build();
    }
    ~DatabaseDevice() { tearDown(); }

    // Opens the database; the caller drives it (runTask).
    QCoro::Task<void> open() { return appDb->open(); }

    // A new identity with its weekly pair accepted and one-time prekeys, published.
    template <class Run>
    void publish(Run run) {
        crypto::test::Published p;
        p.identity = run(keys->makeIdentity());
        p.weekly = run(keys->weeklyPrekeysToPublish());
        run(keys->weeklyPrekeysAccepted(*p.weekly));
        p.oneTime = run(keys->makeOneTimePrekeys());
        p.pqOneTime = run(keys->makePqOneTimePrekeys());
        api.devices[{userId, deviceId}] = p;
    }

    // Everything in memory goes; the database folder stays (the caller opens it again).
    void restart() {
        tearDown();
        build();
    }

private:
    void build() {
        storage::AppDatabaseOptions o;
        o.folder = dir.filePath("data");
        appDb = std::make_unique<storage::AppDatabase>(clock, keychain, QStringList{}, o);
        db = std::make_unique<crypto::AppDatabaseCrypto>(*appDb);
        auto now = [this] { return clock.nowMs(); };
        keys = std::make_unique<crypto::DeviceKeyManager>(*db, secrets, signedIn, now);
        sessions = std::make_unique<crypto::RatchetSessions>(*db, *keys, now);
        chat = std::make_unique<crypto::ChatCrypto>(*db, api, *sessions, nullptr, [](const std::string&) {});
        senderKeys = std::make_unique<crypto::SenderKeyCrypto>(*db, signedIn, scopes, *chat, now);
    }
    void tearDown() {
        senderKeys.reset();
        chat.reset();
        sessions.reset();
        keys.reset();
        db.reset();
        appDb.reset();
    }
};

}  // namespace kavru::sync::test
