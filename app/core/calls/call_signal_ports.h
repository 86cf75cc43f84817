#pragma once

// What the call signalling needs from the rest of the program, each in the
// narrow shape it uses: opening and sealing call seeds, the service's clock,
// the missed-call notice, the peer's device list, the voice channels'
// occupants and the realtime socket.

#include "base/bytes/bytes.h"
#include "core/network/server_time.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kavru::calls {

// A call ciphertext that was opened on this device before.
class AlreadyOpened : public std::runtime_error {
public:
    AlreadyOpened() : std::runtime_error("AlreadyOpened") {}
};

// Which inbound frame a sealed seed came in.
enum class CallSeedDoor { callInvite, callKey };

// Seals and opens the 32-byte seeds of one-to-one calls end to end.
class CallSeedCrypto {
public:
    virtual ~CallSeedCrypto() = default;
    // The ciphertext for exactly one device of `userId`, with the wire
    // message type it was sealed as. Failures propagate.
    virtual QCoro::Task<std::pair<Bytes, int>> wrapForRecipient(int64_t deviceId, QString userId,
                                                                const SecureBytes& seed) = 0;
    // The opened seed. Throws AlreadyOpened for a ciphertext opened before,
    // crypto::KeyPinRefused when the sender's identity is not the pinned one,
    // and any other error when the ciphertext cannot be opened.
    virtual QCoro::Task<SecureBytes> unwrapFromSender(Bytes ciphertext, CallSeedDoor door,
                                                      std::optional<QString> messageId, int msgType, int64_t fromDevice,
                                                      QString fromUser) = 0;
};

// The notice of a call whose invite could not be opened.
class UnknownCallerNotice {
public:
    virtual ~UnknownCallerNotice() = default;
    virtual QCoro::Task<void> unknownCaller(QString callId, QString conversationId) = 0;
};

// The device ids of a user, in the listed order.
class PeerDeviceList {
public:
    virtual ~PeerDeviceList() = default;
    virtual QCoro::Task<std::vector<int64_t>> deviceIdsOf(QString userId) = 0;
};

// One receiving device of an invite or key.
struct CallSeedRecipient {
    QString userId;
    int64_t deviceId = 0;
    // The sealed seed in standard Base64 with padding.
    QString ciphertext;
    int msgType = 0;
    bool operator==(const CallSeedRecipient&) const = default;
};

// The realtime socket's call frames. Both throw while the socket is not
// connected; an empty call id leaves "call_id" out of a control frame.
class CallFrameSender {
public:
    virtual ~CallFrameSender() = default;
    // frameType: "call_invite" or "call_key".
    virtual void sendCallSignal(const QString& callId, const QString& conversationId,
                                const std::vector<CallSeedRecipient>& recipients, const QString& frameType,
                                bool video) = 0;
    // frameType: "call_accept", "call_decline", "call_busy", "call_cancel" or "call_hangup".
    virtual void sendCallControl(const QString& callId, const QString& conversationId, const QString& toUser,
                                 const QString& frameType) = 0;
};

// Seals and opens the seeds of voice channels end to end.
class VoiceSeedCrypto {
public:
    virtual ~VoiceSeedCrypto() = default;
    // The ciphertext of a voice seed for exactly one device of `userId`, with
    // the wire message type it was sealed as. Failures propagate.
    virtual QCoro::Task<std::pair<Bytes, int>> sealVoiceSeed(int64_t deviceId, QString userId,
                                                             const SecureBytes& seed) = 0;
    // The opened seed of a channel; `fromBot` says the sender is a bot
    // occupant of the channel. Failures propagate.
    virtual QCoro::Task<SecureBytes> openVoiceSeed(QString channelId, Bytes ciphertext, bool fromBot,
                                                   uint32_t keyVersion, int msgType, int64_t fromDevice,
                                                   QString fromUser) = 0;
};

// Whether a voice channel's occupant list holds a bot with this user id.
class VoiceOccupantBots {
public:
    virtual ~VoiceOccupantBots() = default;
    virtual bool isBotOccupant(const QString& channelId, const QString& userId) const = 0;
};

// The realtime socket's voice-channel frames. Both throw while the socket is
// not connected.
class VoiceFrameSender {
public:
    virtual ~VoiceFrameSender() = default;
    // frameType: "voice_join" or "voice_leave".
    virtual void sendVoicePresence(const QString& channelId, const QString& frameType) = 0;
    // The "voice_key" frame.
    virtual void sendVoiceKey(const QString& channelId, int64_t keyVersion,
                              const std::vector<CallSeedRecipient>& recipients) = 0;
};

}  // namespace kavru::calls
