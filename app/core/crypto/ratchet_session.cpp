#include "core/crypto/ratchet_session.h"

#include "core/crypto/protocol_labels.h"

#include <algorithm>
#include <cstring>

namespace kavru::crypto {
namespace {
const uint8_t kMessageByte[1] = {0x01};
const uint8_t kChainByte[1] = {0x02};

// HKDF of the message key into the AES key (0..31) and nonce (32..43).
struct MessageLock {
    uint8_t bytes[44];
    MessageLock(ByteView messageKey) {
        detail::hkdfSha256Unchecked(messageKey, viewOf(labels::kRatchetMessage), ByteView(kZeroSalt, 32),
                                    std::span<uint8_t>(bytes, 44));
    }
    ~MessageLock() { secureWipe(std::span<uint8_t>(bytes, 44)); }
    const uint8_t* key() const { return bytes; }
    const uint8_t* nonce() const { return bytes + 32; }
};

SecureBytes agree(ByteView ownPrivateKey, ByteView encodedPeerKey) {
    try {
        return x25519(ownPrivateKey, encodedPeerKey.subspan(1));
    } catch (const StrictCheckRefused&) {
        refuse("ratchet-key-weak");
    }
}

SecureBytes clone(const SecureBytes& b) {
    return b.clone();
}

std::optional<SecureBytes> clone(const std::optional<SecureBytes>& b) {
    if (!b) return std::nullopt;
    return b->clone();
}

}  // namespace

SecretSource systemSecretSource() {
    return [](std::size_t n) { return randomSecret(n); };
}

namespace ratchet_detail {

void rootStep(ByteView rootKey, ByteView agreement, SecureBytes& newRoot, SecureBytes& chain) {
    SecureBytes out(64);
    detail::hkdfSha256Unchecked(agreement, viewOf(labels::kRatchetRootStep), rootKey, out.span());
    newRoot = SecureBytes(out.span().subspan(0, 32));
    chain = SecureBytes(out.span().subspan(32, 32));
}

void chainStep(ByteView chainKey, SecureBytes& messageKey, SecureBytes& nextChainKey) {
    messageKey = SecureBytes(32);
    nextChainKey = SecureBytes(32);
    hmacSha256Into(chainKey, ByteView(kMessageByte, 1), std::span<uint8_t, 32>(messageKey.data(), 32));
    hmacSha256Into(chainKey, ByteView(kChainByte, 1), std::span<uint8_t, 32>(nextChainKey.data(), 32));
}

}  // namespace ratchet_detail

using ratchet_detail::chainStep;
using ratchet_detail::rootStep;

RatchetHeader RatchetHeader::read(ByteView message, std::size_t a) {
    if (message.size() < a + 58) refuse("length");
    RatchetHeader h;
    ByteView key = message.subspan(a, 33);
    try {
        decodeKey(KeyKind::x25519, key);
    } catch (const StrictCheckRefused&) {
        refuse("ratchet-key-encoding");
    }
    h.ratchetKey.assign(key.begin(), key.end());
    h.previousChainLength = readU32(message, a + 33);
    h.number = readU32(message, a + 37);
    if (h.number == 0xFFFFFFFFu) refuse("counter-wrap");
    h.end = a + kRatchetHeaderLength;
    return h;
}

RatchetSession RatchetSession::startSending(ByteView associatedData, ByteView baseKey, ByteView firstMessagePrefix,
                                            uint32_t peerDeviceId, const std::string& peerUserId,
                                            ByteView peerWeeklyPrekey, SecureBytes ownRatchetPrivateKey,
                                            ByteView sharedSecret) {
    RatchetSession s;
    s.peerUserId = peerUserId;
    s.peerDeviceId = peerDeviceId;
    s.baseKey.assign(baseKey.begin(), baseKey.end());
    s.associatedData.assign(associatedData.begin(), associatedData.end());
    SecureBytes agreement = agree(ownRatchetPrivateKey.span(), peerWeeklyPrekey);
    SecureBytes chain;
    rootStep(sharedSecret, agreement.span(), s.rootKey, chain);
    s.sendingChainKey = std::move(chain);
    s.peerRatchetKey = Bytes(peerWeeklyPrekey.begin(), peerWeeklyPrekey.end());
    s.ownRatchetPublicKey = encodeKey(KeyKind::x25519, x25519PublicKey(ownRatchetPrivateKey.span()));
    s.ownRatchetPrivateKey = std::move(ownRatchetPrivateKey);
    s.firstMessagePrefix = Bytes(firstMessagePrefix.begin(), firstMessagePrefix.end());
    return s;
}

RatchetSession RatchetSession::startReceiving(ByteView associatedData, ByteView baseKey, uint32_t peerDeviceId,
                                              const std::string& peerUserId, ByteView sharedSecret,
                                              ByteView weeklyPrekeyPrivateKey) {
    RatchetSession s;
    s.peerUserId = peerUserId;
    s.peerDeviceId = peerDeviceId;
    s.baseKey.assign(baseKey.begin(), baseKey.end());
    s.associatedData.assign(associatedData.begin(), associatedData.end());
    s.rootKey = SecureBytes(sharedSecret);
    s.ownRatchetPrivateKey = SecureBytes(weeklyPrekeyPrivateKey);
    s.ownRatchetPublicKey = encodeKey(KeyKind::x25519, x25519PublicKey(weeklyPrekeyPrivateKey));
    return s;
}

RatchetSession RatchetSession::copy() const {
    RatchetSession c;
    c.peerUserId = peerUserId;
    c.peerDeviceId = peerDeviceId;
    c.baseKey = baseKey;
    c.associatedData = associatedData;
    c.rootKey = clone(rootKey);
    c.ownRatchetPrivateKey = clone(ownRatchetPrivateKey);
    c.ownRatchetPublicKey = ownRatchetPublicKey;
    c.peerRatchetKey = peerRatchetKey;
    c.sendingChainKey = clone(sendingChainKey);
    c.sendingNumber = sendingNumber;
    c.receivingChainKey = clone(receivingChainKey);
    c.receivingNumber = receivingNumber;
    c.previousChainLength = previousChainLength;
    c.firstMessagePrefix = firstMessagePrefix;
    c.keptKeys = keptKeys;
    c.stored = stored;
    return c;
}

Bytes RatchetSession::seal(ByteView plaintext) {
    if (!sendingChainKey || sendingNumber == 0xFFFFFFFFu) {
        throw CryptoStateError("this ratchet session can send no further message");
    }
    SecureBytes messageKey, next;
    chainStep(sendingChainKey->span(), messageKey, next);

    const std::size_t prefixLength = firstMessagePrefix ? firstMessagePrefix->size() : 1;
    const std::size_t headerEnd = prefixLength + kRatchetHeaderLength;
    Bytes out;
    out.reserve(headerEnd + plaintext.size() + 16);
    if (firstMessagePrefix) {
        append(out, *firstMessagePrefix);
    } else {
        out.push_back(11);
    }
    append(out, ownRatchetPublicKey);
    appendU32(out, previousChainLength);
    appendU32(out, sendingNumber);

    Bytes ad;
    ad.reserve(associatedData.size() + headerEnd);
    append(ad, associatedData);
    append(ad, out);

    MessageLock lock(messageKey.span());
    out.resize(headerEnd + plaintext.size() + 16);
    detail::aes256GcmSealInto(lock.key(), lock.nonce(), plaintext, ad, out.data() + headerEnd);

    sendingChainKey = std::move(next);
    sendingNumber += 1;
    return out;
}

Bytes RatchetSession::open(ByteView message, const RatchetHeader& header, const SecretSource& random) {
    Bytes ad;
    ad.reserve(associatedData.size() + header.end);
    append(ad, associatedData);
    append(ad, message.subspan(0, header.end));
    ByteView sealed = message.subspan(header.end);

    auto decrypt = [&](const SecureBytes& messageKey) {
        MessageLock lock(messageKey.span());
        Bytes plain(sealed.size() - 16);
        if (!detail::aes256GcmOpenInto(lock.key(), lock.nonce(), sealed, ad, plain.data())) refuse("aead");
        return plain;
    };

    // A message key kept for a skipped message.
    for (auto it = keptKeys.begin(); it != keptKeys.end(); ++it) {
        const KeptKey& k = **it;
        if (k.number == header.number && sameBytes(k.ratchetKey, header.ratchetKey)) {
            Bytes plain = decrypt(k.messageKey);
            keptKeys.erase(it);
            firstMessagePrefix.reset();
            return plain;
        }
    }

    auto keepUntil = [this](uint32_t until) {
        if (!receivingChainKey) return;
        SecureBytes chain = receivingChainKey->clone();
        while (receivingNumber < until) {
            SecureBytes mk, next;
            chainStep(chain.span(), mk, next);
            keptKeys.push_back(
                std::make_shared<const KeptKey>(KeptKey{*peerRatchetKey, receivingNumber, std::move(mk)}));
            chain = std::move(next);
            receivingNumber += 1;
        }
        receivingChainKey = std::move(chain);
    };

    if (!peerRatchetKey || !sameBytes(*peerRatchetKey, header.ratchetKey)) {
        if (int64_t(header.previousChainLength) - int64_t(receivingNumber) > kRatchetMaxSkip)
            refuse("pn-too-far-ahead");
        keepUntil(header.previousChainLength);
        // DH ratchet step.
        previousChainLength = sendingNumber;
        sendingNumber = 0;
        receivingNumber = 0;
        peerRatchetKey = header.ratchetKey;
        SecureBytes r1, receiving;
        {
            SecureBytes agreement = agree(ownRatchetPrivateKey.span(), header.ratchetKey);
            rootStep(rootKey.span(), agreement.span(), r1, receiving);
        }
        receivingChainKey = std::move(receiving);
        ownRatchetPrivateKey = random(32);
        ownRatchetPublicKey = encodeKey(KeyKind::x25519, x25519PublicKey(ownRatchetPrivateKey.span()));
        SecureBytes sending;
        {
            SecureBytes agreement = agree(ownRatchetPrivateKey.span(), header.ratchetKey);
            rootStep(r1.span(), agreement.span(), rootKey, sending);
        }
        sendingChainKey = std::move(sending);
        if (header.number > kRatchetMaxSkip) refuse("n-too-far-ahead");
    } else {
        if (!receivingChainKey) refuse("no-receiving-chain");
        if (header.number < receivingNumber) refuse("repeat");
        if (header.number - receivingNumber > kRatchetMaxSkip) refuse("n-too-far-ahead");
    }

    keepUntil(header.number);
    SecureBytes messageKey, next;
    chainStep(receivingChainKey->span(), messageKey, next);
    Bytes plain = decrypt(messageKey);
    receivingChainKey = std::move(next);
    receivingNumber += 1;
    if (keptKeys.size() > kRatchetMaxKeptKeys) {
        keptKeys.erase(keptKeys.begin(),
                       keptKeys.begin() + static_cast<std::ptrdiff_t>(keptKeys.size() - kRatchetMaxKeptKeys));
    }
    firstMessagePrefix.reset();
    return plain;
}

}  // namespace kavru::crypto
