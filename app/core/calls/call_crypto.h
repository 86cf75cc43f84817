#pragma once

// The keys of calls and voice channels: random 32-byte seeds, sealed end to
// end for each receiving device, and the media frame keys every participant
// derives from a sender's seed. Voice seeds move forward by a one-way ratchet.
// Stateless; nothing here is logged.

#include "base/bytes/bytes.h"
#include "core/calls/call_signal_ports.h"
#include "core/crypto/delivery.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace kavru::crypto {
class ChatCrypto;
}  // namespace kavru::crypto

namespace kavru::calls {

class CallCrypto final : public CallSeedCrypto, public VoiceSeedCrypto {
public:
    static constexpr std::size_t kSeedLength = 32;
    static constexpr std::size_t kFrameKeyLength = 32;

    explicit CallCrypto(crypto::ChatCrypto& chat);

    // 32 bytes from the cryptographic random generator.
    static SecureBytes generateSeed();

    // The frame key of one sender's seed generation: HKDF-SHA256 with the
    // seed as input, the room, user id, decimal device id and decimal key
    // version run together as salt, and the frame-key label as info.
    static SecureBytes frameKeyOf(const QString& room, uint32_t keyVersion, const SecureBytes& seed, int64_t deviceId,
                                  const QString& userId);
    // The slot of the media frame encryption a key version goes to.
    static int frameKeyIndexOf(uint32_t keyVersion) { return static_cast<int>(keyVersion % 16); }
    // The next seed of the one-way ratchet.
    static SecureBytes nextSeedOf(const SecureBytes& seed);

    QCoro::Task<SecureBytes> deriveLiveKitKey(QString room, uint32_t keyVersion, const SecureBytes& seed,
                                              int64_t deviceId, QString userId);
    QCoro::Task<SecureBytes> ratchetSeed(const SecureBytes& seed);

    // The ciphertext for exactly the device (`userId`, `deviceId`) with the
    // wire message type it was sealed as. Failures propagate.
    QCoro::Task<std::pair<Bytes, int>> wrapForRecipient(crypto::PayloadKind kind, int64_t deviceId, QString userId,
                                                        const SecureBytes& seed);
    // A call seed (payload kind callSeed).
    QCoro::Task<std::pair<Bytes, int>> wrapForRecipient(int64_t deviceId, QString userId,
                                                        const SecureBytes& seed) override;
    // A call seed from an invite or a call key. A ciphertext opened here
    // before throws AlreadyOpened; every other failure propagates unchanged.
    QCoro::Task<SecureBytes> unwrapFromSender(Bytes ciphertext, CallSeedDoor door, std::optional<QString> messageId,
                                              int msgType, int64_t fromDevice, QString fromUser) override;
    // A voice seed (payload kind voiceSeed).
    QCoro::Task<std::pair<Bytes, int>> sealVoiceSeed(int64_t deviceId, QString userId,
                                                     const SecureBytes& seed) override;
    // A voice seed of a channel; `fromBot` says the sender is a bot occupant
    // of the channel. No failure is translated.
    QCoro::Task<SecureBytes> openVoiceSeed(QString channelId, Bytes ciphertext, bool fromBot, uint32_t keyVersion,
                                           int msgType, int64_t fromDevice, QString fromUser) override;

private:
    crypto::ChatCrypto& chat_;
};

}  // namespace kavru::calls
