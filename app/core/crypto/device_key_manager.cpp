#include "core/crypto/device_key_manager.h"

#include "base/bytes/encoding.h"
#include "core/crypto/protocol_labels.h"
#include "core/network/account_api.h"
#include "core/network/api_exception.h"

#include <charconv>

namespace kavru::crypto {
namespace {

std::optional<uint64_t> parseDecimal(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || p != text->data() + text->size()) return std::nullopt;
    return v;
}

// The keychain items of this layer, as texts.
QCoro::Task<std::optional<std::string>> readSecret(SecretsStore& secrets, const char* key) {
    auto reading = secrets.read(QString::fromLatin1(key));
    const std::optional<QString> value = co_await std::move(reading);
    std::optional<std::string> out;
    if (value) out = value->toStdString();
    co_return out;
}

QCoro::Task<void> writeSecret(SecretsStore& secrets, const char* key, const std::string& value) {
    auto writing = secrets.write(QString::fromLatin1(key), QString::fromStdString(value));
    co_await std::move(writing);
}

QCoro::Task<void> removeSecret(SecretsStore& secrets, const char* key) {
    auto removing = secrets.remove(QString::fromLatin1(key));
    co_await std::move(removing);
}

template <class F>
void renamingAll(const char* reason, F f) {
    try {
        f();
    } catch (const StrictCheckRefused&) {
        refuse(reason);
    }
}

}  // namespace

OwnIdentity OwnIdentity::fromKeys(SecureBytes signingSeed, SecureBytes agreementPrivate) {
    OwnIdentity o;
    o.publicKey.signingKey = encodeKey(KeyKind::ed25519, ed25519PublicKey(signingSeed.span()));
    o.publicKey.agreementKey = encodeKey(KeyKind::x25519, x25519PublicKey(agreementPrivate.span()));
    o.publicKey.signature =
        ed25519Sign(signingSeed.span(), identitySigned(o.publicKey.signingKey, o.publicKey.agreementKey));
    o.signingSeed = std::move(signingSeed);
    o.agreementPrivate = std::move(agreementPrivate);
    return o;
}

namespace handshake {

SecureBytes sharedSecret(std::string_view label, const std::vector<const SecureBytes*>& agreements,
                         const SecureBytes& kemSecret) {
    SecureBytes ikm(32 + 32 * agreements.size() + 32);
    std::fill(ikm.data(), ikm.data() + 32, 0xFF);
    std::size_t at = 32;
    for (const SecureBytes* a : agreements) {
        std::copy(a->data(), a->data() + 32, ikm.data() + at);
        at += 32;
    }
    std::copy(kemSecret.data(), kemSecret.data() + 32, ikm.data() + at);
    return hkdfSha256(ikm.span(), label, 32, ByteView(kZeroSalt, 32));  // ikm is wiped when it goes
}

Bytes associatedData(const IdentityKey& starter, const IdentityKey& receiver, ByteView receiverPqPrekey,
                     const std::string& starterUserId, uint32_t starterDeviceId, const std::string& receiverUserId,
                     uint32_t receiverDeviceId) {
    Bytes ad;
    ad.reserve(204);
    append(ad, starter.signingKey);
    append(ad, starter.agreementKey);
    append(ad, receiver.signingKey);
    append(ad, receiver.agreementKey);
    append(ad, sodiumSha256(receiverPqPrekey));
    appendUuidBytes(ad, starterUserId);
    appendU32(ad, starterDeviceId);
    appendUuidBytes(ad, receiverUserId);
    appendU32(ad, receiverDeviceId);
    return ad;
}

}  // namespace handshake

DeviceKeyManager::DeviceKeyManager(CryptoDatabase& db, SecretsStore& secrets, SignedInDevice& device, Clock& clock,
                                   SecretSource random)
    : db_(db), secrets_(secrets), device_(device), clock_(clock), random_(std::move(random)) {}

QCoro::Task<OwnIdentity> DeviceKeyManager::ownIdentity() {
    auto readingSigning = guarded(lifetime_, readSecret(secrets_, keychain::kSigningKey));
    auto signing = co_await std::move(readingSigning);
    auto readingAgreement = guarded(lifetime_, readSecret(secrets_, keychain::kAgreementKey));
    auto agreement = co_await std::move(readingAgreement);
    if (!signing || !agreement) throw NoIdentityKey();
    auto seed = fromBase64(*signing);
    auto priv = fromBase64(*agreement);
    if (!seed || !priv || seed->size() != 32 || priv->size() != 32) {
        if (seed) secureWipe(*seed);
        if (priv) secureWipe(*priv);
        throw NoIdentityKey();
    }
    co_return OwnIdentity::fromKeys(SecureBytes::adopt(std::move(*seed)), SecureBytes::adopt(std::move(*priv)));
}

QCoro::Task<OwnDevice> DeviceKeyManager::ownDevice() {
    // (No co_await inside a braced initialiser: GCC 12 miscompiles it.)
    OwnIdentity identity = co_await ownIdentity();
    OwnDevice own;
    own.identity = std::move(identity);
    auto reading = guarded(lifetime_, signedInIdsOf(device_));
    const SignedInIds ids = co_await std::move(reading);
    if (!ids.userId || ids.userId->empty() || !ids.deviceId) throw CryptoStateError("this device is not signed in");
    own.userId = *ids.userId;
    own.deviceId = *ids.deviceId;
    co_return own;
}

QCoro::Task<IdentityKey> DeviceKeyManager::identity() {
    OwnIdentity own = co_await ownIdentity();
    co_return own.publicKey;
}

QCoro::Task<IdentityKey> DeviceKeyManager::makeIdentity() {
    return chain_.enqueue([this] { return makeIdentityInTurn(); });
}

QCoro::Task<void> DeviceKeyManager::erase() {
    return chain_.enqueue([this] { return eraseInTurn(); });
}

QCoro::Task<std::optional<WeeklyPrekeys>> DeviceKeyManager::weeklyPrekeysToPublish() {
    return chain_.enqueue([this] { return weeklyPrekeysToPublishInTurn(); });
}

QCoro::Task<std::vector<Prekey>> DeviceKeyManager::makeOneTimePrekeys() {
    return chain_.enqueue([this] { return makeOneTime(false); });
}

QCoro::Task<std::vector<Prekey>> DeviceKeyManager::makePqOneTimePrekeys() {
    return chain_.enqueue([this] { return makeOneTime(true); });
}

QCoro::Task<IdentityKey> DeviceKeyManager::makeIdentityInTurn() {
    SecureBytes seed = random_(32);
    SecureBytes agreement = random_(32);
    auto clearing = guarded(lifetime_, db_.rerunnable([](CryptoTables& t) { t.deleteForNewIdentity(); }));
    co_await std::move(clearing);
    std::string seedText = toBase64(seed.span());
    std::string agreementText = toBase64(agreement.span());
    auto writingSigning = guarded(lifetime_, writeSecret(secrets_, keychain::kSigningKey, seedText));
    co_await std::move(writingSigning);
    auto writingAgreement = guarded(lifetime_, writeSecret(secrets_, keychain::kAgreementKey, agreementText));
    co_await std::move(writingAgreement);
    secureWipe(std::span<uint8_t>(reinterpret_cast<uint8_t*>(seedText.data()), seedText.size()));
    secureWipe(std::span<uint8_t>(reinterpret_cast<uint8_t*>(agreementText.data()), agreementText.size()));
    co_return co_await identity();
}

QCoro::Task<void> DeviceKeyManager::eraseInTurn() {
    for (const char* key :
         {keychain::kSigningKey, keychain::kAgreementKey, keychain::kNextOneTimeId, keychain::kNextPqOneTimeId,
          keychain::kNextWeeklyId, keychain::kWeeklyCreatedMs, keychain::kPushKeyPrivate, keychain::kPushKeyPublic}) {
        auto removing = guarded(lifetime_, removeSecret(secrets_, key));
        co_await std::move(removing);
    }
    auto deleting = guarded(lifetime_, db_.rerunnable([](CryptoTables& t) { t.deleteAllPrekeys(); }));
    co_await std::move(deleting);
}

QCoro::Task<uint64_t> DeviceKeyManager::afterHighestStored(const char* counterKey) {
    const std::string key = counterKey;
    const std::function<std::optional<uint32_t>(CryptoTables&)> read = [key](CryptoTables& t) {
        if (key == keychain::kNextWeeklyId) return t.highestWeeklyPrekeyId();
        return t.highestOneTimePrekeyId(key == keychain::kNextPqOneTimeId ? kPostQuantum : kClassic);
    };
    QCoro::Task<std::optional<uint32_t>> reading =
        guarded(lifetime_, inTransaction<std::optional<uint32_t>>(db_, read));
    const std::optional<uint32_t> highest = co_await std::move(reading);
    co_return highest ? uint64_t(*highest) + 1 : 1;
}

QCoro::Task<uint32_t> DeviceKeyManager::takeIds(const char* counterKey, uint32_t n) {
    auto reading = guarded(lifetime_, readSecret(secrets_, counterKey));
    const std::optional<std::string> text = co_await std::move(reading);
    uint64_t first = 1;
    if (text) {
        // A counter that is not a valid id (damaged, or 0) continues above the
        // ids already stored, so no id the service holds is handed out again.
        const std::optional<uint64_t> stored = parseDecimal(text);
        if (stored && *stored >= 1) {
            first = *stored;
        } else {
            first = co_await afterHighestStored(counterKey);
        }
    }
    if (first + n - 1 > 4294967295ull) throw CryptoStateError("prekey ids would pass 2^32 - 1");
    const std::string next = std::to_string(first + n);
    auto writing = guarded(lifetime_, writeSecret(secrets_, counterKey, next));
    co_await std::move(writing);
    co_return static_cast<uint32_t>(first);
}

QCoro::Task<std::optional<WeeklyPrekeys>> DeviceKeyManager::weeklyPrekeysToPublishInTurn() {
    OwnIdentity own = co_await ownIdentity();
    struct Found {
        std::optional<PrekeyRow> pendingClassic, pendingPq, currentClassic;
    };
    auto finding = guarded(lifetime_, inTransaction<Found>(db_, [](CryptoTables& t) {
                               return Found{t.pendingWeeklyPrekey(kClassic), t.pendingWeeklyPrekey(kPostQuantum),
                                            t.currentWeeklyPrekey(kClassic)};
                           }));
    Found found = co_await std::move(finding);
    if (found.pendingClassic && found.pendingPq) {
        co_return WeeklyPrekeys{
            Prekey{found.pendingClassic->id, found.pendingClassic->publicKey, found.pendingClassic->signature},
            Prekey{found.pendingPq->id, found.pendingPq->publicKey, found.pendingPq->signature}};
    }
    auto readingCreated = guarded(lifetime_, readSecret(secrets_, keychain::kWeeklyCreatedMs));
    const std::optional<std::string> createdText = co_await std::move(readingCreated);
    const auto created = parseDecimal(createdText);
    const int64_t now = clock_.nowMs();
    if (found.currentClassic && created && now - static_cast<int64_t>(*created) < kWeeklyPrekeyLifetimeMs) {
        co_return std::nullopt;
    }
    const uint32_t id = co_await takeIds(keychain::kNextWeeklyId, 1);
    SecureBytes classicPrivate = random_(32);
    SecureBytes pqSeed = random_(64);
    Bytes classicPublic = encodeKey(KeyKind::x25519, x25519PublicKey(classicPrivate.span()));
    Bytes pqPublic = encodeKey(KeyKind::mlkem768, mlkem768EncapsulationKey(pqSeed.span()));
    Bytes classicSig = ed25519Sign(own.signingSeed.span(), *prekeySigned(PrekeySlot::weeklyPrekey, id, classicPublic));
    Bytes pqSig = ed25519Sign(own.signingSeed.span(), *prekeySigned(PrekeySlot::pqWeeklyPrekey, id, pqPublic));
    PrekeyRow classic{kClassic, id, classicPublic, std::move(classicPrivate), classicSig, false, std::nullopt};
    PrekeyRow pq{kPostQuantum, id, pqPublic, std::move(pqSeed), pqSig, false, std::nullopt};
    auto inserting = guarded(lifetime_, db_.rerunnable([&](CryptoTables& t) {
        t.insertWeeklyPrekey(classic);
        t.insertWeeklyPrekey(pq);
    }));
    co_await std::move(inserting);
    const std::string createdNow = std::to_string(clock_.nowMs());
    auto writingCreated = guarded(lifetime_, writeSecret(secrets_, keychain::kWeeklyCreatedMs, createdNow));
    co_await std::move(writingCreated);
    co_return WeeklyPrekeys{Prekey{id, classicPublic, classicSig}, Prekey{id, pqPublic, pqSig}};
}

QCoro::Task<void> DeviceKeyManager::weeklyPrekeysAccepted(WeeklyPrekeys pair) {
    const int64_t now = clock_.nowMs();
    co_await db_.rerunnable([&](CryptoTables& t) { t.acceptWeeklyPair(pair.classic.id, now); });
}

QCoro::Task<std::vector<Prekey>> DeviceKeyManager::makeOneTime(bool postQuantum) {
    OwnIdentity own = co_await ownIdentity();
    const uint32_t first = co_await takeIds(postQuantum ? keychain::kNextPqOneTimeId : keychain::kNextOneTimeId, 100);
    std::vector<PrekeyRow> rows;
    std::vector<Prekey> out;
    rows.reserve(100);
    for (uint32_t k = 0; k < 100; ++k) {
        const uint32_t id = first + k;
        if (postQuantum) {
            SecureBytes seed = random_(64);
            Bytes pub = encodeKey(KeyKind::mlkem768, mlkem768EncapsulationKey(seed.span()));
            Bytes sig = ed25519Sign(own.signingSeed.span(), *prekeySigned(PrekeySlot::pqOneTimePrekey, id, pub));
            rows.push_back(PrekeyRow{kPostQuantum, id, pub, std::move(seed), sig, false, std::nullopt});
            out.push_back(Prekey{id, pub, sig});
        } else {
            SecureBytes priv = random_(32);
            Bytes pub = encodeKey(KeyKind::x25519, x25519PublicKey(priv.span()));
            rows.push_back(PrekeyRow{kClassic, id, pub, std::move(priv), std::nullopt, false, std::nullopt});
            out.push_back(Prekey{id, pub, std::nullopt});
        }
    }
    auto inserting = guarded(lifetime_, db_.rerunnable([&](CryptoTables& t) { t.insertOneTimePrekeys(rows); }));
    co_await std::move(inserting);
    co_return out;
}

void DeviceKeyManager::deleteOneTimePrekeys(CryptoTables& tables, const FirstMessage& message) {
    if (message.oneTimePrekeyId) tables.deleteOneTimePrekey(kClassic, *message.oneTimePrekeyId);
    if (message.pqOneTime) tables.deleteOneTimePrekey(kPostQuantum, message.pqPrekeyId);
}

SentHandshake DeviceKeyManager::sendHandshake(const OwnDevice& own, const std::string& peerUserId,
                                              uint32_t peerDeviceId, const KeyBundle& bundle) const {
    const Prekey& w = *bundle.weeklyPrekey;
    const bool pqOneTime = bundle.pqOneTimePrekey.has_value();
    const Prekey& q = pqOneTime ? *bundle.pqOneTimePrekey : *bundle.pqWeeklyPrekey;
    SecureBytes ephemeral = random_(32);
    SecureBytes kemRandom = random_(32);
    Encapsulation kem = mlkem768Encapsulate(decodeKey(KeyKind::mlkem768, q.publicKey), kemRandom.span());
    const Bytes wRaw = decodeKey(KeyKind::x25519, w.publicKey);
    SecureBytes dh1 = x25519(own.identity.agreementPrivate.span(), wRaw);
    SecureBytes dh2 = x25519(ephemeral.span(), decodeKey(KeyKind::x25519, bundle.identity.agreementKey));
    SecureBytes dh3 = x25519(ephemeral.span(), wRaw);
    std::vector<const SecureBytes*> agreements{&dh1, &dh2, &dh3};
    SecureBytes dh4;
    if (bundle.oneTimePrekey) {
        dh4 = x25519(ephemeral.span(), decodeKey(KeyKind::x25519, bundle.oneTimePrekey->publicKey));
        agreements.push_back(&dh4);
    }
    SentHandshake out;
    out.sharedSecret = handshake::sharedSecret(labels::kSessionHandshake, agreements, kem.sharedSecret);
    out.firstMessage.identity = own.identity.publicKey;
    out.firstMessage.ephemeralKey = encodeKey(KeyKind::x25519, x25519PublicKey(ephemeral.span()));
    out.firstMessage.weeklyPrekeyId = w.id;
    if (bundle.oneTimePrekey) out.firstMessage.oneTimePrekeyId = bundle.oneTimePrekey->id;
    out.firstMessage.pqOneTime = pqOneTime;
    out.firstMessage.pqPrekeyId = q.id;
    out.firstMessage.kemCiphertext = std::move(kem.ciphertext);
    out.associatedData = handshake::associatedData(own.identity.publicKey, bundle.identity, q.publicKey, own.userId,
                                                   own.deviceId, peerUserId, peerDeviceId);
    out.peerWeeklyPrekey = w.publicKey;
    return out;
}

ReceivedHandshake DeviceKeyManager::receiveHandshake(CryptoTables& tables, const OwnDevice& own,
                                                     const std::string& senderUserId, uint32_t senderDeviceId,
                                                     const FirstMessage& message) {
    auto weekly = tables.weeklyPrekey(kClassic, message.weeklyPrekeyId);
    if (!weekly) refuse("weekly-prekey-unknown");
    std::optional<PrekeyRow> oneTime;
    if (message.oneTimePrekeyId) {
        oneTime = tables.oneTimePrekey(kClassic, *message.oneTimePrekeyId);
        if (!oneTime) refuse("one-time-prekey-gone");
    }
    auto pq = message.pqOneTime ? tables.oneTimePrekey(kPostQuantum, message.pqPrekeyId)
                                : tables.weeklyPrekey(kPostQuantum, message.pqPrekeyId);
    if (!pq) refuse("pq-prekey-gone");
    const Bytes ephemeral = decodeKey(KeyKind::x25519, message.ephemeralKey);
    SecureBytes dh1, dh2, dh3, dh4;
    renamingAll("ephemeral-key-weak", [&] {
        dh1 = x25519(weekly->privateKey.span(), decodeKey(KeyKind::x25519, message.identity.agreementKey));
        dh2 = x25519(own.identity.agreementPrivate.span(), ephemeral);
        dh3 = x25519(weekly->privateKey.span(), ephemeral);
        if (oneTime) dh4 = x25519(oneTime->privateKey.span(), ephemeral);
    });
    SecureBytes kemSecret = mlkem768Decapsulate(pq->privateKey.span(), message.kemCiphertext);
    std::vector<const SecureBytes*> agreements{&dh1, &dh2, &dh3};
    if (oneTime) agreements.push_back(&dh4);
    ReceivedHandshake out;
    out.sharedSecret = handshake::sharedSecret(labels::kSessionHandshake, agreements, kemSecret);
    out.associatedData = handshake::associatedData(message.identity, own.identity.publicKey, pq->publicKey,
                                                   senderUserId, senderDeviceId, own.userId, own.deviceId);
    out.weeklyPrekeyPrivateKey = std::move(weekly->privateKey);
    return out;
}

DeviceKeyManager::BotSealSecret DeviceKeyManager::receiveBotSeal(CryptoTables& tables, const OwnDevice& own,
                                                                 const std::string& botUserId, uint32_t botDeviceId,
                                                                 const BotSeal& seal) {
    auto weekly = tables.weeklyPrekey(kClassic, seal.weeklyPrekeyId);
    if (!weekly) refuse("weekly-prekey-unknown");
    auto pq = tables.weeklyPrekey(kPostQuantum, seal.pqWeeklyPrekeyId);
    if (!pq) refuse("pq-weekly-prekey-unknown");
    const Bytes ephemeral = decodeKey(KeyKind::x25519, seal.ephemeralKey);
    SecureBytes dh1, dh2, dh3;
    renamingAll("ephemeral-key-weak", [&] {
        dh1 = x25519(weekly->privateKey.span(), decodeKey(KeyKind::x25519, seal.identity.agreementKey));
        dh2 = x25519(own.identity.agreementPrivate.span(), ephemeral);
        dh3 = x25519(weekly->privateKey.span(), ephemeral);
    });
    SecureBytes kemSecret = mlkem768Decapsulate(pq->privateKey.span(), seal.kemCiphertext);
    BotSealSecret out;
    out.sharedSecret = handshake::sharedSecret(labels::kBotSealHandshake, {&dh1, &dh2, &dh3}, kemSecret);
    out.associatedData = handshake::associatedData(seal.identity, own.identity.publicKey, pq->publicKey, botUserId,
                                                   botDeviceId, own.userId, own.deviceId);
    return out;
}

QCoro::Task<bool> PreKeyTopUp::topUpIfNeeded() {
    const auto guard = lifetime_.guard();
    if (inFlight_) {
        Completer<void> running = *inFlight_;
        co_await running.future();
        co_return false;
    }
    Completer<void> done;
    inFlight_ = done;
    bool result = false;
    try {
        auto running = run();
        result = co_await std::move(running);
    } catch (...) {
        result = false;
    }
    // A top-up destroyed meanwhile (its run ended with OwnerGone) is not
    // touched again; its waiters are still released.
    if (guard.alive()) inFlight_.reset();
    done.complete();
    co_return result;
}

QCoro::Task<bool> PreKeyTopUp::run() {
    auto identifying = guarded(lifetime_, keys_.identity());
    co_await std::move(identifying);
    auto counting = guarded(lifetime_, api_.prekeyCounts());
    const PrekeyCounts counts = co_await std::move(counting);
    auto pairing = guarded(lifetime_, keys_.weeklyPrekeysToPublish());
    std::optional<WeeklyPrekeys> pair = co_await std::move(pairing);
    std::vector<Prekey> classic, pq;
    if (counts.classic <= 19) {
        auto making = guarded(lifetime_, keys_.makeOneTimePrekeys());
        classic = co_await std::move(making);
    }
    if (counts.postQuantum <= 19) {
        auto making = guarded(lifetime_, keys_.makePqOneTimePrekeys());
        pq = co_await std::move(making);
    }
    if (!pair && classic.empty() && pq.empty()) co_return false;
    bool idInUse = false;
    try {
        auto uploading = guarded(lifetime_, api_.uploadBundle(classic, pq, pair));
        co_await std::move(uploading);
        if (pair) {
            auto accepting = guarded(lifetime_, keys_.weeklyPrekeysAccepted(*pair));
            co_await std::move(accepting);
        }
        co_return true;
    } catch (...) {
        // A refusal of the service gives up (or, for a weekly pair the service
        // already holds, goes on without it); anything else is raised.
        const std::exception_ptr error = std::current_exception();
        if (!isServiceFailure(error)) throw;  // OwnerGone included
        const std::optional<ApiException> refusal = apiExceptionOf(error);
        if (!pair || !refusal || !refusal->hasCode("PREKEY_ID_IN_USE")) co_return false;
        idInUse = true;
    }
    if (idInUse) {
        auto accepting = guarded(lifetime_, keys_.weeklyPrekeysAccepted(*pair));
        co_await std::move(accepting);
        if (!classic.empty() || !pq.empty()) {
            auto uploading = guarded(lifetime_, api_.uploadBundle(classic, pq));
            co_await std::move(uploading);
        }
    }
    co_return true;
}

}  // namespace kavru::crypto
