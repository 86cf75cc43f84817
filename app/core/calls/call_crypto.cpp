/*
 * Derives call keys with HKDF and hands seeds to the chat encryption for sealing and opening. The
 * static derivations depend on their arguments alone, and the task versions just wrap them. Both
 * kinds of seed are sealed through one wrapForRecipient, which differs by payload kind. Opening
 * describes the sender and the way of arrival in a Delivery, waits for the decryption and moves
 * the plaintext into SecureBytes. chat_ is a reference and must outlive this object and its
 * running tasks.
 */
#include "core/calls/call_crypto.h"

#include "core/crypto/chat_crypto.h"
#include "core/crypto/errors.h"
#include "core/crypto/primitives.h"
#include "core/crypto/protocol_labels.h"

#include <limits>
#include <string>

namespace kavru::calls {

namespace {

// Device ids travel as 32-bit numbers in the envelopes.
uint32_t envelopeDeviceId(int64_t deviceId) {
    // Checked before the cast, which would wrap silently: 4294967296 would become device 0, and -1
    // would become 4294967295.
    if (deviceId < 0 || deviceId > std::numeric_limits<uint32_t>::max()) {
        throw crypto::ArgumentError("deviceId", "must be 0 to 4294967295");
    }
    return static_cast<uint32_t>(deviceId);
}

crypto::ByteView viewOfSeed(const SecureBytes& seed) {
    // HKDF accepts input of any length, so a seed of the wrong size would otherwise yield a key
    // that matches nobody else's. The returned view borrows from the seed and must not outlive it.
    if (seed.size() != CallCrypto::kSeedLength) throw crypto::ArgumentError("seed", "must be 32 bytes");
    return seed.span();
}

}  // namespace

CallCrypto::CallCrypto(crypto::ChatCrypto& chat) : chat_(chat) {}

SecureBytes CallCrypto::generateSeed() {
    return crypto::randomSecret(kSeedLength);
}

SecureBytes CallCrypto::frameKeyOf(const QString& room, uint32_t keyVersion, const SecureBytes& seed, int64_t deviceId,
                                   const QString& userId) {
    // Room "r1", user "u2", device 3 and version 4 give the salt "r1u234". Every participant has
    // to build the same string, so a change of order or format here gives keys that no longer
    // match.
    const std::string salt =
        room.toStdString() + userId.toStdString() + std::to_string(deviceId) + std::to_string(keyVersion);
    return crypto::hkdfSha256(viewOfSeed(seed), crypto::labels::kCallFrameKey, kFrameKeyLength, crypto::viewOf(salt));
}

SecureBytes CallCrypto::nextSeedOf(const SecureBytes& seed) {
    // The result is as long as the input, so it can be ratcheted again. HKDF cannot be run
    // backwards, so a holder of the new seed cannot work out the earlier ones.
    return crypto::hkdfSha256(viewOfSeed(seed), crypto::labels::kCallSeedRatchetInfo, kSeedLength,
                              crypto::viewOf(crypto::labels::kCallSeedRatchetSalt));
}

QCoro::Task<SecureBytes> CallCrypto::deriveLiveKitKey(QString room, uint32_t keyVersion, const SecureBytes& seed,
                                                      int64_t deviceId, QString userId) {
    // QCoro runs a task at once up to its first suspension. This body never suspends, so it has
    // finished with the borrowed seed before the caller gets the task.
    co_return frameKeyOf(room, keyVersion, seed, deviceId, userId);
}

QCoro::Task<SecureBytes> CallCrypto::ratchetSeed(const SecureBytes& seed) {
    co_return nextSeedOf(seed);
}

QCoro::Task<std::pair<Bytes, int>> CallCrypto::wrapForRecipient(crypto::PayloadKind kind, int64_t deviceId,
                                                                QString userId, const SecureBytes& seed) {
    // Copied before the first suspension: the caller's seed may be gone after it.
    Bytes plain(seed.span().begin(), seed.span().end());
    // Thrown inside the coroutine, so a device id out of range surfaces when the task is awaited,
    // and before anything is encrypted.
    const uint32_t device = envelopeDeviceId(deviceId);
    co_return co_await chat_.encryptBytes(userId.toStdString(), device, kind, std::move(plain));
}

QCoro::Task<std::pair<Bytes, int>> CallCrypto::wrapForRecipient(int64_t deviceId, QString userId,
                                                                const SecureBytes& seed) {
    return wrapForRecipient(crypto::PayloadKind::callSeed, deviceId, std::move(userId), seed);
}

QCoro::Task<std::pair<Bytes, int>> CallCrypto::sealVoiceSeed(int64_t deviceId, QString userId,
                                                             const SecureBytes& seed) {
    return wrapForRecipient(crypto::PayloadKind::voiceSeed, deviceId, std::move(userId), seed);
}

QCoro::Task<SecureBytes> CallCrypto::unwrapFromSender(Bytes ciphertext, CallSeedDoor door,
                                                      std::optional<QString> messageId, int msgType, int64_t fromDevice,
                                                      QString fromUser) {
    crypto::Delivery delivery;
    delivery.door = door == CallSeedDoor::callInvite ? crypto::Door::callInvite : crypto::Door::callKey;
    delivery.fromUser = fromUser.toStdString();
    delivery.fromDevice = envelopeDeviceId(fromDevice);
    delivery.msgType = msgType;
    delivery.senderIsBot = false;
    // Stays unset when the caller has no message id, instead of becoming an empty string.
    if (messageId) delivery.messageId = messageId->toStdString();
    Bytes opened;
    try {
        opened = co_await chat_.decryptToBytes(std::move(delivery), std::move(ciphertext));
    } catch (const crypto::StrictCheckRefused& e) {
        // The bare throw passes on the same exception object, so callers still see the exact type
        // and reason of any other refusal.
        if (e.reason() != "repeat") throw;
        throw AlreadyOpened();
    }
    co_return SecureBytes::adopt(std::move(opened));
}

QCoro::Task<SecureBytes> CallCrypto::openVoiceSeed(QString channelId, Bytes ciphertext, bool fromBot,
                                                   uint32_t keyVersion, int msgType, int64_t fromDevice,
                                                   QString fromUser) {
    crypto::Delivery delivery;
    delivery.door = crypto::Door::voiceKey;
    delivery.fromUser = fromUser.toStdString();
    delivery.fromDevice = envelopeDeviceId(fromDevice);
    delivery.msgType = msgType;
    delivery.senderIsBot = fromBot;
    // The channel and key version go into the delivery together with the sender; the delivery of a
    // call seed sets neither.
    delivery.channelId = channelId.toStdString();
    delivery.keyVersion = keyVersion;
    Bytes opened = co_await chat_.decryptToBytes(std::move(delivery), std::move(ciphertext));
    co_return SecureBytes::adopt(std::move(opened));
}

}  // namespace kavru::calls
