#include "core/crypto/ratchet_sessions.h"

#include "core/crypto/protocol_labels.h"

#include <unordered_set>

namespace kavru::crypto {
namespace {

bool isCallDoor(Door door) {
    return door == Door::callInvite || door == Door::callKey;
}

}  // namespace

RatchetSessions::RatchetSessions(CryptoDatabase& db, DeviceKeyManager& keys, Clock& clock, SecretSource random)
    : db_(db), keys_(keys), clock_(clock), random_(std::move(random)) {}

void RatchetSessions::checkDoor(const Delivery& delivery, ByteView bytes) {
    const bool admitted =
        delivery.senderIsBot ? delivery.msgType == 13 : (delivery.msgType == 10 || delivery.msgType == 11);
    if (!admitted) refuse("door");
    if (bytes.empty() || bytes[0] != delivery.msgType) refuse("format-byte");
}

bool RatchetSessions::needsOwnDevice(const Delivery& delivery, ByteView bytes) {
    return !bytes.empty() && (bytes[0] == 10 || bytes[0] == 13);
}

QCoro::Task<Bytes> RatchetSessions::open(Delivery delivery, Bytes bytes) {
    checkDoor(delivery, bytes);
    if (delivery.msgType == 13 && (!delivery.channelId || !delivery.keyVersion)) {
        throw ArgumentError("delivery", "a Bot seal comes for a voice channel's key version");
    }
    // Parse what can be parsed before any transaction.
    if (delivery.msgType == 10) FirstMessage::read(bytes);
    if (delivery.msgType == 13) BotSeal::read(bytes);
    std::optional<OwnDevice> own;
    if (needsOwnDevice(delivery, bytes)) own = co_await keys_.ownDevice();
    co_return co_await inTransaction<Bytes>(
        db_, [&](CryptoTables& t) { return openIn(t, own ? &*own : nullptr, delivery, bytes); });
}

Bytes RatchetSessions::openIn(CryptoTables& t, const OwnDevice* own, const Delivery& delivery, ByteView bytes) {
    checkDoor(delivery, bytes);
    switch (delivery.msgType) {
    case 10: {
        FirstMessage message = FirstMessage::read(bytes);
        if (!own) throw CryptoStateError("this device is not signed in");
        return openFirstMessage(t, *own, delivery, bytes, message);
    }
    case 11:
        return openRatchet(t, delivery, bytes);
    case 13: {
        if (!delivery.channelId || !delivery.keyVersion) {
            throw ArgumentError("delivery", "a Bot seal comes for a voice channel's key version");
        }
        BotSeal seal = BotSeal::read(bytes);
        if (!own) throw CryptoStateError("this device is not signed in");
        return openBotSeal(t, *own, delivery, seal);
    }
    default:
        throw std::logic_error("msg_type " + std::to_string(delivery.msgType) + " opens elsewhere");
    }
}

void RatchetSessions::refuseConsumed(CryptoTables& t, const Delivery& delivery) {
    if (delivery.messageId && isCallDoor(delivery.door) && t.messageConsumed(*delivery.messageId)) refuse("repeat");
}

Bytes RatchetSessions::openRatchet(CryptoTables& t, const Delivery& delivery, ByteView bytes) {
    const RatchetHeader header = RatchetHeader::read(bytes, 1);
    refuseConsumed(t, delivery);
    std::vector<RatchetSession> sessions = t.loadSessions(delivery.fromUser, delivery.fromDevice, false, std::nullopt);
    if (sessions.empty()) refuse("no-session");
    std::optional<StrictCheckRefused> first;
    for (const RatchetSession& loaded : sessions) {
        RatchetSession copy = loaded.copy();
        Bytes plain;
        try {
            plain = copy.open(bytes, header, random_);
        } catch (const StrictCheckRefused& e) {
            if (!first) first = e;
            continue;
        }
        Bytes result = opened(t, loaded, copy, std::move(plain), delivery.door);
        if (delivery.messageId && isCallDoor(delivery.door)) t.markMessageConsumed(*delivery.messageId, clock_.nowMs());
        return result;
    }
    throw *first;
}

Bytes RatchetSessions::opened(CryptoTables& t, const RatchetSession& loaded, RatchetSession& copy, Bytes plaintext,
                              Door door) {
    if (plaintext.size() < 2 || plaintext[0] != static_cast<uint8_t>(payloadKindOf(door))) {
        secureWipe(plaintext);
        refuse("payload-kind");
    }
    if (copy.stored) {
        save(t, copy, loaded);
    } else {
        start(t, copy);
    }
    Bytes out(plaintext.begin() + 1, plaintext.end());
    secureWipe(plaintext);
    return out;
}

Bytes RatchetSessions::openOn(CryptoTables& t, const RatchetSession& loaded, const Delivery& delivery, ByteView bytes,
                              const RatchetHeader& header) {
    RatchetSession copy = loaded.copy();
    Bytes plain = copy.open(bytes, header, random_);
    return opened(t, loaded, copy, std::move(plain), delivery.door);
}

Bytes RatchetSessions::openFirstMessage(CryptoTables& t, const OwnDevice& own, const Delivery& delivery, ByteView bytes,
                                        const FirstMessage& message) {
    refuseConsumed(t, delivery);
    devicePins_.check(t, delivery.fromUser, delivery.fromDevice, message.identity);
    try {
        decodeKey(KeyKind::x25519, message.ephemeralKey);
    } catch (const StrictCheckRefused&) {
        refuse("ephemeral-key-encoding");
    }
    const RatchetHeader header = RatchetHeader::read(bytes, kFirstMessagePrefixLength);
    // A starter repeats its prefix until it hears back: later messages of a
    // session we already have arrive as first messages too.
    std::vector<RatchetSession> existing =
        t.loadSessions(delivery.fromUser, delivery.fromDevice, false, message.ephemeralKey);
    if (!existing.empty()) return openOn(t, existing.front(), delivery, bytes, header);
    if (t.firstMessageOpened(message.ephemeralKey)) refuse("repeat");

    ReceivedHandshake hs = DeviceKeyManager::receiveHandshake(t, own, delivery.fromUser, delivery.fromDevice, message);
    RatchetSession fresh =
        RatchetSession::startReceiving(hs.associatedData, message.ephemeralKey, delivery.fromDevice, delivery.fromUser,
                                       hs.sharedSecret.span(), hs.weeklyPrekeyPrivateKey.span());
    Bytes plain = openOn(t, fresh, delivery, bytes, header);
    devicePins_.pinOnFirstSight(t, delivery.fromUser, delivery.fromDevice, message.identity);
    DeviceKeyManager::deleteOneTimePrekeys(t, message);
    t.recordFirstMessageOpened(message.ephemeralKey, message.weeklyPrekeyId, clock_.nowMs());
    if (delivery.messageId) t.markMessageConsumed(*delivery.messageId, clock_.nowMs());
    return plain;
}

Bytes RatchetSessions::openBotSeal(CryptoTables& t, const OwnDevice& own, const Delivery& delivery,
                                   const BotSeal& seal) {
    botPins_.check(t, delivery.fromUser, delivery.fromDevice, seal.identity);
    try {
        decodeKey(KeyKind::x25519, seal.ephemeralKey);
    } catch (const StrictCheckRefused&) {
        refuse("ephemeral-key-encoding");
    }
    if (t.botSealOpened(seal.ephemeralKey)) refuse("already-opened");
    DeviceKeyManager::BotSealSecret secret =
        DeviceKeyManager::receiveBotSeal(t, own, delivery.fromUser, delivery.fromDevice, seal);
    SecureBytes lock = hkdfSha256(secret.sharedSecret.span(), labels::kBotSealPayload, 44, ByteView(kZeroSalt, 32));
    Bytes binding;
    appendUuidBytes(binding, *delivery.channelId);
    appendU32(binding, *delivery.keyVersion);
    Bytes ad = secret.associatedData;
    append(ad, binding);
    SecureBytes plain =
        SecureBytes::adopt(aes256GcmOpen(lock.span().subspan(0, 32), lock.span().subspan(32, 12), seal.sealed, ad));
    if (!sameBytes(plain.span().subspan(32), binding)) refuse("plaintext-mismatch");
    botPins_.pinOnFirstSight(t, delivery.fromUser, delivery.fromDevice, seal.identity);
    t.recordBotSealOpened(seal.ephemeralKey, clock_.nowMs(), seal.weeklyPrekeyId);
    return Bytes(plain.data(), plain.data() + 32);
}

void RatchetSessions::start(CryptoTables& t, const RatchetSession& session) {
    const int64_t now = clock_.nowMs();
    t.deactivateSessions(session.peerUserId, session.peerDeviceId);
    t.insertSession(session, true, now);
    if (!session.keptKeys.empty()) t.insertKeptKeys(session, session.keptKeys, now);
    t.deleteRetiredBeyond(session.peerUserId, session.peerDeviceId, kRetiredSessionsKept);
}

void RatchetSessions::save(CryptoTables& t, const RatchetSession& copy, const RatchetSession& loaded) {
    const int64_t now = clock_.nowMs();
    t.updateSession(copy, now);
    if (loaded.keptKeys.empty() && copy.keptKeys.empty()) return;
    std::unordered_set<const KeptKey*> before, after;
    for (const auto& k : loaded.keptKeys) before.insert(k.get());
    for (const auto& k : copy.keptKeys) after.insert(k.get());
    std::vector<KeptKeyRef> removed, added;
    for (const auto& k : loaded.keptKeys)
        if (!after.count(k.get())) removed.push_back(k);
    for (const auto& k : copy.keptKeys)
        if (!before.count(k.get())) added.push_back(k);
    if (!removed.empty()) t.deleteKeptKeys(copy, removed);
    if (!added.empty()) t.insertKeptKeys(copy, added, now);
}

QCoro::Task<void> RatchetSessions::startTo(std::string userId, uint32_t deviceId, KeyBundle bundle) {
    checkBundle(bundle);
    OwnDevice own = co_await keys_.ownDevice();
    co_await db_.rerunnable([&](CryptoTables& t) { startToIn(t, own, userId, deviceId, bundle); });
}

void RatchetSessions::startToIn(CryptoTables& t, const OwnDevice& own, const std::string& userId, uint32_t deviceId,
                                const KeyBundle& bundle) {
    devicePins_.check(t, userId, deviceId, bundle.identity);
    SentHandshake hs = keys_.sendHandshake(own, userId, deviceId, bundle);
    RatchetSession session =
        RatchetSession::startSending(hs.associatedData, hs.firstMessage.ephemeralKey, hs.firstMessage.prefix(),
                                     deviceId, userId, hs.peerWeeklyPrekey, random_(32), hs.sharedSecret.span());
    start(t, session);
    devicePins_.pinOnFirstSight(t, userId, deviceId, bundle.identity);
}

QCoro::Task<std::optional<Bytes>> RatchetSessions::seal(std::string userId, uint32_t deviceId, PayloadKind kind,
                                                        Bytes payload) {
    co_return co_await inTransaction<std::optional<Bytes>>(
        db_, [&](CryptoTables& t) { return sealIn(t, userId, deviceId, kind, payload); });
}

std::optional<Bytes> RatchetSessions::sealIn(CryptoTables& t, const std::string& userId, uint32_t deviceId,
                                             PayloadKind kind, ByteView payload) {
    std::vector<RatchetSession> active = t.loadSessions(userId, deviceId, true, std::nullopt);
    if (active.empty()) return std::nullopt;
    RatchetSession copy = active.front().copy();
    Bytes plain;
    plain.reserve(payload.size() + 1);
    plain.push_back(static_cast<uint8_t>(kind));
    append(plain, payload);
    Bytes sealed = copy.seal(plain);
    secureWipe(plain);
    save(t, copy, active.front());
    return sealed;
}

QCoro::Task<std::optional<RatchetSession>> RatchetSessions::find(std::string userId, uint32_t deviceId, Bytes baseKey) {
    co_return co_await inTransaction<std::optional<RatchetSession>>(db_, [&](CryptoTables& t) {
        auto found = t.loadSessions(userId, deviceId, false, baseKey);
        return found.empty() ? std::optional<RatchetSession>()
                             : std::optional<RatchetSession>(std::move(found.front()));
    });
}

QCoro::Task<void> RatchetSessions::retireDevicesNotIn(std::string userId, std::vector<uint32_t> activeDevices) {
    co_await db_.rerunnable([&](CryptoTables& t) { retireDevicesNotInIn(t, userId, activeDevices); });
}

void RatchetSessions::retireDevicesNotInIn(CryptoTables& t, const std::string& userId,
                                           const std::vector<uint32_t>& activeDevices) {
    for (uint32_t device : t.activeSessionDevices(userId)) {
        if (std::find(activeDevices.begin(), activeDevices.end(), device) != activeDevices.end()) continue;
        t.retireSession(userId, device, clock_.nowMs());
        t.deleteRetiredBeyond(userId, device, kRetiredSessionsKept);
    }
}

}  // namespace kavru::crypto
