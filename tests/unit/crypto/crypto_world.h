/*
 * A Device puts its public keys into the FakeKeyApi map with publish, and a peer built on the same
 * api can then seal to it; the receiver's open decrypts with a Delivery that describes the sender.
 * Fetching a bundle uses up one-time prekeys, so the order of fetches changes what later ones get.
 * sync turns each coroutine into a blocking call. Bot seals take a separate path: sealBotSeal
 * assembles one by hand from key agreement, key derivation and encryption.
 */
#pragma once

// Devices that talk to each other through in-memory databases and a fake key
// service: enough of the world to run handshakes, sessions and seals.

#include "base/time/manual_clock.h"
#include "core/crypto/chat_crypto.h"
#include "core/crypto/device_key_manager.h"
#include "core/crypto/protocol_labels.h"
#include "core/crypto/ratchet_sessions.h"
#include "core/network/account_api.h"

#include "memory_crypto_store.h"

#include <QCoroTask>

#include <map>
#include <memory>

namespace kavru::crypto::test {

inline const std::string kAliceId = "aaaaaaaa-0000-4000-8000-000000000001";
inline const std::string kBobId = "bbbbbbbb-0000-4000-8000-000000000002";
inline const std::string kCarolId = "cccccccc-0000-4000-8000-000000000003";

// Waits for a task on a local event loop; a failure is rethrown here (the
// task's exception never escapes into the loop).
template <class T>
T sync(QCoro::Task<T> task) {
    std::exception_ptr error;
    std::optional<T> result;
    // The lambda captures locals by reference, which holds because waitFor returns only once the
    // coroutine has finished.
    QCoro::waitFor([&]() -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
    }());
    // This has to come before the dereference below: result is empty when the task threw.
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

// A separate overload, because std::optional<void> cannot exist.
inline void sync(QCoro::Task<void> task) {
    std::exception_ptr error;
    QCoro::waitFor([&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
    }());
    if (error) std::rethrow_exception(error);
}

// What the fake service holds for one device. weekly must be set before a bundle is made from it,
// since bundleOf dereferences it unchecked.
struct Published {
    IdentityKey identity;
    std::optional<WeeklyPrekeys> weekly;
    std::vector<Prekey> oneTime, pqOneTime;
};

class FakeKeyApi : public KeyApi {
public:
    // Mutable because fetchBundle is const and yet takes one-time prekeys out of the entries.
    mutable std::map<std::pair<std::string, uint32_t>, Published> devices;
    bool giveOneTime = true;
    bool givePqOneTime = true;
    mutable int fetches = 0;
    std::function<void()> onFetch;  // runs at every fetch, between sealing attempts

    QCoro::Task<PrekeyCounts> prekeyCounts() const override { co_return PrekeyCounts{0, 0}; }
    // Uploads are dropped here; devices is filled by writing to the map directly, as
    // Device::publish does.
    QCoro::Task<PrekeyCounts> uploadBundle(std::vector<Prekey>, std::vector<Prekey>,
                                           std::optional<WeeklyPrekeys>) const override {
        co_return PrekeyCounts{};
    }
    QCoro::Task<KeyBundle> fetchBundle(QString user, uint32_t device) const override {
        ++fetches;
        // Runs before the lookup, so a callback that replaces or removes a device already affects
        // this fetch.
        if (onFetch) onFetch();
        auto it = devices.find({user.toStdString(), device});
        if (it == devices.end()) throw DeviceGone(user, device);
        co_return bundleOf(it->second);
    }
    // Moves the front one-time prekey of each kind out of p. With two classic keys in stock, the
    // third fetch gets a bundle without one, the same as when giveOneTime is off.
    KeyBundle bundleOf(Published& p) const {
        KeyBundle b;
        b.identity = p.identity;
        b.weeklyPrekey = p.weekly->classic;
        b.pqWeeklyPrekey = p.weekly->postQuantum;
        if (giveOneTime && !p.oneTime.empty()) {
            b.oneTimePrekey = p.oneTime.front();
            p.oneTime.erase(p.oneTime.begin());
        }
        if (givePqOneTime && !p.pqOneTime.empty()) {
            b.pqOneTimePrekey = p.pqOneTime.front();
            p.pqOneTime.erase(p.pqOneTime.begin());
        }
        return b;
    }
};

// Members are initialised in declaration order, and keys, sessions and chat are each built from
// members above them, so that order must stay. The log callback captures this, so a Device has to
// stay at one address.
struct Device {
    std::string userId;
    uint32_t deviceId;
    // Each device has its own clock, so a test can let time pass for one side only.
    ManualClock clock{1'700'000'000'000};
    MemoryDatabase db;
    MemorySecrets secrets;
    FixedDevice signedIn;
    DeviceKeyManager keys;
    RatchetSessions sessions;
    ChatCrypto chat;
    std::vector<std::string> log;

    Device(std::string user, uint32_t device, FakeKeyApi& api)
        : userId(user),
          deviceId(device),
          signedIn(user, device),
          keys(db, secrets, signedIn, clock),
          sessions(db, keys, clock),
          chat(db, api, sessions, nullptr, [this](const std::string& line) { log.push_back(line); }) {}

    // A new identity with its weekly pair accepted and one-time prekeys, published.
    void publish(FakeKeyApi& api) {
        // The identity comes first because the weekly pair cannot be made without one. A fresh
        // identity has a pair waiting to be published, which is why the optional can be
        // dereferenced.
        Published p;
        p.identity = sync(keys.makeIdentity());
        p.weekly = sync(keys.weeklyPrekeysToPublish());
        sync(keys.weeklyPrekeysAccepted(*p.weekly));
        p.oneTime = sync(keys.makeOneTimePrekeys());
        p.pqOneTime = sync(keys.makePqOneTimePrekeys());
        // Replaces any earlier entry, so publishing again drops the old identity and its unused
        // one-time prekeys.
        api.devices[{userId, deviceId}] = p;
    }

    // Called on the receiver, but filled from the sender; the receiver's own ids play no part.
    Delivery from(const Device& sender, int msgType, Door door = Door::direct,
                  std::optional<std::string> messageId = std::nullopt) const {
        Delivery d;
        d.door = door;
        d.fromUser = sender.userId;
        d.fromDevice = sender.deviceId;
        d.msgType = msgType;
        d.messageId = std::move(messageId);
        return d;
    }

    Bytes sealTo(const Device& peer, PayloadKind kind, const Bytes& payload) {
        return sync(chat.encryptBytes(peer.userId, peer.deviceId, kind, payload)).first;
    }

    Bytes open(const Device& sender, const Bytes& bytes, Door door = Door::direct,
               std::optional<std::string> messageId = std::nullopt) {
        // The message type is read from the first byte; empty input gets type 0, so a test can
        // pass it on without reading out of bounds.
        return sync(chat.decryptToBytes(from(sender, bytes.empty() ? 0 : bytes[0], door, messageId), bytes));
    }
};

// Runs f and gives the reason of the StrictCheckRefused it raised ("" when none).
template <class F>
std::string reasonOf(F f) {
    // Other exception types pass through to the calling test.
    try {
        f();
    } catch (const StrictCheckRefused& e) {
        return e.reason();
    }
    return "";
}

// The bot side of a bot seal (bots are other programs; tests seal as one).
inline Bytes sealBotSeal(const OwnDevice& bot, const IdentityKey& deviceIdentity, const std::string& deviceUser,
                         uint32_t deviceId, const Prekey& weekly, const Prekey& pqWeekly, const std::string& channelId,
                         uint32_t keyVersion, ByteView seed, std::optional<uint32_t> plaintextVersion = std::nullopt) {
    // A new ephemeral key for each seal, so two seals of the same seed share neither key nor
    // nonce.
    SecureBytes e = randomSecret(32);
    Encapsulation kem = mlkem768Encapsulate(decodeKey(KeyKind::mlkem768, pqWeekly.publicKey), sodiumRandomBytes(32));
    Bytes w = decodeKey(KeyKind::x25519, weekly.publicKey);
    // The device reaches the same three values from its private weekly and agreement keys and the
    // bot's public ones. The first involves the bot's long-term key; the other two involve the
    // ephemeral key.
    SecureBytes dh1 = x25519(bot.identity.agreementPrivate.span(), w);
    SecureBytes dh2 = x25519(e.span(), decodeKey(KeyKind::x25519, deviceIdentity.agreementKey));
    SecureBytes dh3 = x25519(e.span(), w);
    SecureBytes ss = handshake::sharedSecret(labels::kBotSealHandshake, {&dh1, &dh2, &dh3}, kem.sharedSecret);
    Bytes ad = handshake::associatedData(bot.identity.publicKey, deviceIdentity, pqWeekly.publicKey, bot.userId,
                                         bot.deviceId, deviceUser, deviceId);
    // Channel id and key version are authenticated but not stored in a BotSeal field, so the
    // opener must supply the same values or decryption fails.
    Bytes binding;
    appendUuidBytes(binding, channelId);
    appendU32(binding, keyVersion);
    append(ad, binding);
    Bytes plain(seed.begin(), seed.end());
    appendUuidBytes(plain, channelId);
    // plaintextVersion lets a test make the two versions disagree: with keyVersion 3 and
    // plaintextVersion 4, the seal authenticates as version 3 while the text inside says 4.
    appendU32(plain, plaintextVersion.value_or(keyVersion));
    const uint8_t zero[32] = {};
    // 44 bytes are split into a 32-byte AES key and a 12-byte nonce. The nonce need not be sent,
    // because whoever derives the key derives it too.
    SecureBytes lock = hkdfSha256(ss.span(), labels::kBotSealPayload, 44, ByteView(zero, 32));
    BotSeal s;
    s.identity = bot.identity.publicKey;
    s.ephemeralKey = encodeKey(KeyKind::x25519, x25519PublicKey(e.span()));
    s.weeklyPrekeyId = weekly.id;
    s.pqWeeklyPrekeyId = pqWeekly.id;
    s.kemCiphertext = kem.ciphertext;
    s.sealed = aes256GcmSeal(lock.span().subspan(0, 32), lock.span().subspan(32, 12), plain, ad);
    return s.bytes();
}

}  // namespace kavru::crypto::test
