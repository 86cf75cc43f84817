#include "core/crypto/sender_key_crypto.h"

#include "core/crypto/protocol_labels.h"

#include <algorithm>

namespace kavru::crypto {
namespace {

struct Lock {
    SecureBytes bytes;
    explicit Lock(ByteView messageKey)
        : bytes(hkdfSha256(messageKey, labels::kSenderKeyMessage, 44, ByteView(kZeroSalt, 32))) {}
    ByteView key() const { return bytes.span().subspan(0, 32); }
    ByteView nonce() const { return bytes.span().subspan(32, 12); }
};

Bytes signedPart(ByteView messageWithoutSignature) {
    Bytes m;
    m.reserve(labels::kSenderKeySignature.size() + messageWithoutSignature.size());
    append(m, viewOf(labels::kSenderKeySignature));
    append(m, messageWithoutSignature);
    return m;
}

bool contains(const std::vector<SealTarget>& list, const std::string& user, uint32_t device) {
    return std::any_of(list.begin(), list.end(),
                       [&](const SealTarget& t) { return t.userId == user && t.deviceId == device; });
}

std::vector<DeviceRef> refsOf(const std::vector<SealTarget>& targets) {
    std::vector<DeviceRef> out;
    for (const auto& t : targets) out.push_back(DeviceRef{t.userId, t.deviceId});
    return out;
}

}  // namespace

const char* refusalReasonOf(SenderKeyOutcome outcome) {
    switch (outcome) {
    case SenderKeyOutcome::noKey:
        return "no-key";
    case SenderKeyOutcome::repeat:
        return "repeat";
    case SenderKeyOutcome::opened:
        break;
    }
    return "opened";
}

uint8_t scopeKindByte(ScopeKind kind) {
    switch (kind) {
    case ScopeKind::group:
        return 1;
    case ScopeKind::secret:
        return 2;
    case ScopeKind::direct:
        break;
    }
    throw ArgumentError("kind", "a direct chat has no sender key");
}

Bytes senderKeyIdOf(ByteView message) {
    if (message.size() < kSenderKeyIdEnd) refuse("length");
    return Bytes(message.begin() + kSenderKeyIdEnd - 16, message.begin() + kSenderKeyIdEnd);
}

SenderKeyCrypto::SenderKeyCrypto(CryptoDatabase& db, SignedInDevice& device, ScopeResolver& scopes, ChatCrypto& chat,
                                 Clock& clock, SecretSource random)
    : db_(db), device_(device), scopes_(scopes), chat_(chat), clock_(clock), random_(std::move(random)) {}

QCoro::Task<OwnIds> SenderKeyCrypto::ownIds() {
    auto reading = signedInIdsOf(device_);
    const SignedInIds signedIn = co_await std::move(reading);
    if (!signedIn.userId || signedIn.userId->empty() || !signedIn.deviceId) {
        throw CryptoStateError("no device is signed in to lock a message");
    }
    OwnIds ids;
    ids.userId = *signedIn.userId;
    ids.deviceId = *signedIn.deviceId;
    co_return ids;
}

void SenderKeyCrypto::startFreshKey(CryptoTables& t, const OwnIds& own, const std::string& scopeId,
                                    const std::optional<SenderKeyRow>& previous) {
    SenderKeyRow row;
    row.scopeId = scopeId;
    row.senderUserId = own.userId;
    row.senderDeviceId = own.deviceId;
    {
        SecureBytes id = random_(16);
        row.keyId.assign(id.data(), id.data() + 16);
    }
    SecureBytes fresh = random_(32);
    row.chainKey = hkdfSha256(fresh.span(), labels::kSenderKeyNew, 32,
                              previous ? previous->chainKey.span() : ByteView(kZeroSalt, 32));
    SecureBytes seed = random_(32);
    row.signingPublicKey = encodeKey(KeyKind::ed25519, ed25519PublicKey(seed.span()));
    row.signingPrivateKey = std::move(seed);
    row.messageNumber = 0;
    row.createdAt = clock_.nowMs();
    if (previous) t.deleteOwnSenderKey(scopeId, previous->keyId);
    t.insertSenderKey(row);
}

std::pair<Bytes, Bytes> SenderKeyCrypto::lockIn(CryptoTables& t, const OwnIds& own, ScopeKind kind,
                                                const std::string& scopeId, ByteView payload, bool renew,
                                                const std::vector<SealTarget>& handOutTo) {
    const uint8_t kindByte = scopeKindByte(kind);
    std::optional<SenderKeyRow> key = t.ownSenderKey(scopeId);
    if (renew) {
        startFreshKey(t, own, scopeId, key);
        key = t.ownSenderKey(scopeId);
    }
    if (!key) throw CryptoStateError("no sender key for scope " + scopeId);
    if (key->messageNumber > kSenderKeyLastNumber)
        throw CryptoStateError("this sender key can lock no further message");

    Bytes message;
    message.reserve(kSenderKeyOverhead + payload.size());
    message.push_back(12);
    message.push_back(kindByte);
    appendUuidBytes(message, scopeId);
    appendUuidBytes(message, own.userId);
    appendU32(message, own.deviceId);
    append(message, key->keyId);
    appendU32(message, key->messageNumber);

    SecureBytes messageKey, next;
    ratchet_detail::chainStep(key->chainKey.span(), messageKey, next);
    Lock lock(messageKey.span());
    const Bytes header = message;
    append(message, aes256GcmSeal(lock.key(), lock.nonce(), payload, header));
    append(message, ed25519Sign(key->signingPrivateKey->span(), signedPart(message)));

    Bytes handOut;
    handOut.reserve(kKeyHandOutLength);
    handOut.push_back(1);
    handOut.push_back(kindByte);
    appendUuidBytes(handOut, scopeId);
    append(handOut, key->keyId);
    appendU32(handOut, key->messageNumber);
    append(handOut, key->chainKey.span());
    append(handOut, key->signingPublicKey);

    t.updateOwnSenderKey(scopeId, key->keyId, next, key->messageNumber + 1);
    if (!handOutTo.empty()) t.addHandedTo(scopeId, key->keyId, refsOf(handOutTo));
    return {std::move(handOut), std::move(message)};
}

SenderKeyLock SenderKeyCrypto::lockForSendIn(CryptoTables& t, const OwnIds& own, ScopeKind kind,
                                             const std::string& scopeId, ByteView payload,
                                             const std::vector<SealTarget>& recipients) {
    std::optional<SenderKeyRow> key = t.ownSenderKey(scopeId);
    std::vector<DeviceRef> holders;
    if (key) holders = t.handedTo(scopeId, key->keyId);
    bool renew = !key || key->mustRenew || clock_.nowMs() - key->createdAt >= kSenderKeyLifetimeMs ||
                 key->messageNumber > kSenderKeyLastNumber;
    for (const DeviceRef& h : holders) {
        if (!contains(recipients, h.userId, h.deviceId)) renew = true;
    }
    std::vector<SealTarget> handOutTo;
    for (const SealTarget& r : recipients) {
        const bool holds = std::any_of(holders.begin(), holders.end(), [&](const DeviceRef& h) {
            return h.userId == r.userId && h.deviceId == r.deviceId;
        });
        if (renew || !holds) handOutTo.push_back(r);
    }
    auto [handOut, message] = lockIn(t, own, kind, scopeId, payload, renew, handOutTo);
    return SenderKeyLock{std::move(handOutTo), std::move(handOut), std::move(message)};
}

QCoro::Task<SenderKeyLock> SenderKeyCrypto::lockForSend(ScopeKind kind, std::string scopeId, Bytes payload,
                                                        std::vector<SealTarget> recipients) {
    scopeKindByte(kind);
    OwnIds own = co_await ownIds();
    co_return co_await inTransaction<SenderKeyLock>(
        db_, [&](CryptoTables& t) { return lockForSendIn(t, own, kind, scopeId, payload, recipients); });
}

QCoro::Task<std::pair<Bytes, Bytes>> SenderKeyCrypto::lock(ScopeKind kind, std::string scopeId, Bytes payload,
                                                           bool renew, std::vector<SealTarget> handOutTo) {
    scopeKindByte(kind);
    OwnIds own = co_await ownIds();
    co_return co_await inTransaction<std::pair<Bytes, Bytes>>(
        db_, [&](CryptoTables& t) { return lockIn(t, own, kind, scopeId, payload, renew, handOutTo); });
}

SenderKeyRow SenderKeyCrypto::keyFromHandOut(CryptoTables& t, const OwnDevice* ownDevice, const ScopeDelivery& delivery,
                                             std::optional<ScopeKind> resolvedKind, ByteView handOut, uint8_t kindByte,
                                             ByteView scopeBytes, ByteView keyId, uint32_t number) {
    Delivery pairwise;
    pairwise.door = Door::keyHandOut;
    pairwise.fromUser = delivery.fromUser;
    pairwise.fromDevice = delivery.fromDevice;
    pairwise.msgType = handOut[0];
    SecureBytes plain;
    try {
        plain = SecureBytes::adopt(chat_.decryptToBytesIn(t, ownDevice, pairwise, handOut));
    } catch (const StrictCheckRefused& e) {
        throw KeyHandOutRefused(e.reason());
    }
    ByteView p = plain.span();
    if (p.size() != kKeyHandOutLength || p[0] != 1) refuse("hand-out-format");
    try {
        decodeKey(KeyKind::ed25519, p.subspan(70, 33));
    } catch (const StrictCheckRefused&) {
        refuse("hand-out-format");
    }
    if (p[1] != kindByte || !sameBytes(p.subspan(2, 16), scopeBytes) || !resolvedKind ||
        *resolvedKind != delivery.scopeKind) {
        refuse("hand-out-scope");
    }
    if (!sameBytes(p.subspan(18, 16), keyId) || readU32(p, 34) != number) refuse("hand-out-mismatch");
    SenderKeyRow key;
    key.scopeId = delivery.scopeId;
    key.senderUserId = delivery.fromUser;
    key.senderDeviceId = delivery.fromDevice;
    key.keyId.assign(keyId.begin(), keyId.end());
    key.chainKey = SecureBytes(p.subspan(38, 32));
    key.messageNumber = number;
    key.signingPublicKey.assign(p.begin() + 70, p.end());
    key.createdAt = clock_.nowMs();
    return key;
}

uint32_t SenderKeyCrypto::checkMessage(const ScopeDelivery& delivery, ByteView message) {
    if (delivery.scopeKind == ScopeKind::direct || delivery.msgType != 12) refuse("door");
    if (message.empty() || message[0] != 12) refuse("format-byte");
    if (message.size() < kSenderKeyOverhead + 1) refuse("length");
    const uint32_t number = readU32(message, 54);
    if (number > kSenderKeyLastNumber) refuse("message-number");
    const uint8_t kindByte = scopeKindByte(delivery.scopeKind);
    const Bytes scopeBytes = uuidBytes(delivery.scopeId);
    if (message[1] != kindByte || !sameBytes(message.subspan(2, 16), scopeBytes)) refuse("scope");
    if (!sameBytes(message.subspan(18, 16), uuidBytes(delivery.fromUser)) ||
        readU32(message, 34) != delivery.fromDevice) {
        refuse("sender");
    }
    return number;
}

bool SenderKeyCrypto::needsOwnDevice(ByteView keyHandOut) {
    return !keyHandOut.empty() && RatchetSessions::needsOwnDevice(Delivery{}, keyHandOut);
}

SenderKeyOpened SenderKeyCrypto::openIn(CryptoTables& t, const OwnDevice* ownDevice, const ScopeDelivery& delivery,
                                        std::optional<ScopeKind> resolvedKind, ByteView message,
                                        const std::optional<std::string>& messageId, ByteView keyHandOut) {
    const uint32_t number = checkMessage(delivery, message);
    const uint8_t kindByte = scopeKindByte(delivery.scopeKind);
    const Bytes scopeBytes = uuidBytes(delivery.scopeId);
    const Bytes keyId = senderKeyIdOf(message);
    std::optional<SenderKeyRow> key = t.heldSenderKey(delivery.scopeId, delivery.fromUser, delivery.fromDevice, keyId);
    const bool fromHandOut = !key;
    if (!key) {
        if (keyHandOut.empty()) return SenderKeyOpened{SenderKeyOutcome::noKey, {}, false};
        key = keyFromHandOut(t, ownDevice, delivery, resolvedKind, keyHandOut, kindByte, scopeBytes, keyId, number);
    }
    const auto skipped = std::find_if(key->skipped.begin(), key->skipped.end(),
                                      [&](const SkippedSenderKey& s) { return s.number == number; });
    const bool fromSkipped = skipped != key->skipped.end();
    if (!fromSkipped) {
        if (number < key->messageNumber) return SenderKeyOpened{SenderKeyOutcome::repeat, {}, false};
        if (number - key->messageNumber > kRatchetMaxSkip) refuse("too-far-ahead");
    }
    const std::size_t n = message.size() - kSenderKeyOverhead;
    ByteView signature = message.subspan(74 + n, 64);
    try {
        ed25519Verify(decodeKey(KeyKind::ed25519, key->signingPublicKey), signedPart(message.subspan(0, 74 + n)),
                      signature);
    } catch (const StrictCheckRefused&) {
        refuse("signature");
    }
    SecureBytes messageKey;
    SecureBytes chain = key->chainKey.clone();
    uint32_t next = key->messageNumber;
    std::vector<SkippedSenderKey> newSkipped;
    if (fromSkipped) {
        messageKey = skipped->messageKey.clone();
    } else {
        while (next < number) {
            SecureBytes mk, nextChain;
            ratchet_detail::chainStep(chain.span(), mk, nextChain);
            newSkipped.push_back(SkippedSenderKey{next, std::move(mk)});
            chain = std::move(nextChain);
            ++next;
        }
        SecureBytes nextChain;
        ratchet_detail::chainStep(chain.span(), messageKey, nextChain);
        chain = std::move(nextChain);
        next = number + 1;
    }
    Lock lock(messageKey.span());
    SenderKeyOpened opened;
    opened.payload = aes256GcmOpen(lock.key(), lock.nonce(), message.subspan(58, n + 16),
                                   message.subspan(0, kSenderKeyHeaderLength));
    opened.fromHandOut = fromHandOut;
    // saveOpened
    const int64_t now = clock_.nowMs();
    if (fromHandOut) {
        t.replaceCurrentHeldKey(delivery.scopeId, delivery.fromUser, delivery.fromDevice, now);
        SenderKeyRow row = key->clone();
        row.chainKey = chain.clone();
        row.messageNumber = next;
        row.skipped.clear();
        t.insertSenderKey(row);
    } else if (!fromSkipped) {
        t.updateHeldKey(delivery.scopeId, delivery.fromUser, delivery.fromDevice, keyId, chain, next);
    }
    if (fromSkipped) t.deleteSkippedSenderKey(delivery.scopeId, delivery.fromUser, delivery.fromDevice, keyId, number);
    if (!newSkipped.empty()) {
        t.insertSkippedSenderKeys(delivery.scopeId, delivery.fromUser, delivery.fromDevice, keyId, newSkipped, now);
    }
    if (messageId) t.markMessageConsumed(*messageId, now);
    return opened;
}

QCoro::Task<Bytes> SenderKeyCrypto::open(ScopeDelivery delivery, Bytes message, std::optional<std::string> messageId,
                                         std::optional<Bytes> keyHandOut) {
    checkMessage(delivery, message);
    const ByteView handOut = keyHandOut ? ByteView(*keyHandOut) : ByteView();
    std::optional<OwnDevice> ownDevice;
    if (needsOwnDevice(handOut)) {
        ownDevice = co_await chat_.sessions().keys().ownDevice();
    }
    // Resolved here, on the loop: the transaction runs on the database worker.
    const std::optional<ScopeKind> resolvedKind = scopes_.kindOf(delivery.scopeId);
    bool fromHandOut = false;
    Bytes payload = co_await inTransaction<Bytes>(db_, [&](CryptoTables& t) -> Bytes {
        SenderKeyOpened opened =
            openIn(t, ownDevice ? &*ownDevice : nullptr, delivery, resolvedKind, message, messageId, handOut);
        if (opened.outcome != SenderKeyOutcome::opened) refuse(refusalReasonOf(opened.outcome));
        fromHandOut = opened.fromHandOut;
        return std::move(opened.payload);
    });
    if (fromHandOut && !handOut.empty() && handOut[0] != 13 && chat_.sightings()) {
        try {
            co_await chat_.sightings()->sawDevice(delivery.fromUser, delivery.fromDevice);
        } catch (...) {}
    }
    Bytes result = payload;
    co_return result;
}

QCoro::Task<void> SenderKeyCrypto::markMustRenew(std::string scopeId) {
    co_await db_.rerunnable([&](CryptoTables& t) { t.setMustRenew(scopeId); });
}

QCoro::Task<void> SenderKeyCrypto::markMustRenewForDevicesGone(std::string userId, std::vector<uint32_t> active) {
    co_await db_.rerunnable([&](CryptoTables& t) {
        for (const auto& [scope, device] : t.ownKeysHandedToUser(userId)) {
            if (std::find(active.begin(), active.end(), device) == active.end()) t.setMustRenew(scope);
        }
    });
}

void SenderKeyCrypto::addHandedToIn(CryptoTables& t, const std::string& scopeId, const Bytes& keyId,
                                    const std::vector<SealTarget>& devices) {
    auto key = t.ownSenderKey(scopeId);
    if (!key || key->keyId != keyId) return;
    t.addHandedTo(scopeId, keyId, refsOf(devices));
}

QCoro::Task<void> SenderKeyCrypto::addHandedTo(std::string scopeId, Bytes keyId, std::vector<SealTarget> devices) {
    co_await db_.rerunnable([&](CryptoTables& t) { addHandedToIn(t, scopeId, keyId, devices); });
}

}  // namespace kavru::crypto
