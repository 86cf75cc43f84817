#pragma once

// Voice-channel signalling over the realtime socket: joining and leaving a
// channel, handing the own seed, sealed, to exact devices, and, inbound, the
// sealed seeds of the other members, the moderator orders and the closed
// channels, each published on its own stream. No per-channel state.

#include "base/async/lifetime.h"
#include "base/bytes/bytes.h"
#include "base/json/json.h"
#include "base/stream/stream.h"
#include "core/calls/call_signal_ports.h"
#include "core/calls/voice_channel_signals.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace kavru {
class SignedInDevice;
}  // namespace kavru

namespace kavru::calls {

// An opened seed of another member of a voice channel.
struct VoiceKeyEvent {
    QString channelId;
    QString fromUser;
    int64_t fromDevice = 0;
    SecureBytes seed;
    int64_t keyVersion = 0;

    // The user id, ":" and the decimal device id.
    QString identity() const { return fromUser + QLatin1Char(':') + QString::number(fromDevice); }
};

// One receiving device of the own seed: (device id, user id).
using VoiceKeyDevice = std::pair<int64_t, QString>;

class VoiceChannelSignalingService {
public:
    VoiceChannelSignalingService(SignedInDevice& signedIn, VoiceSeedCrypto& crypto, VoiceOccupantBots& occupants,
                                 VoiceFrameSender& sender);
    VoiceChannelSignalingService(const VoiceChannelSignalingService&) = delete;
    VoiceChannelSignalingService& operator=(const VoiceChannelSignalingService&) = delete;

    // "voice_join" / "voice_leave"; both throw while the socket is not
    // connected.
    void sendJoin(const QString& channelId);
    void sendLeave(const QString& channelId);
    // Seals the seed for each device in order and sends one "voice_key" with
    // every device that could be sealed for; a device whose sealing fails is
    // left out, and nothing is sent when none remains. A socket that is not
    // connected fails the task.
    QCoro::Task<void> sendKey(QString channelId, int64_t keyVersion, std::vector<VoiceKeyDevice> devices,
                              SecureBytes seed);

    // The voice frames from the router. An inbound key that lacks a member,
    // comes from the signed-in user or cannot be opened is dropped without a
    // trace; moderator frames without a moderator or channel ids publish
    // nothing.
    QCoro::Task<void> handleInboundKey(Json payload);
    void handleInboundMoved(const Json& payload);
    void handleInboundDisconnected(const Json& payload);
    void handleInboundChannelClosed(const Json& payload);

    Stream<VoiceKeyEvent>& keys() { return keys_; }
    // Ids of the channels that were closed.
    Stream<QString>& closedChannels() { return closedChannels_; }
    Stream<VoiceModerationOrder>& moderationOrders() { return moderationOrders_; }

private:
    SignedInDevice& signedIn_;
    VoiceSeedCrypto& crypto_;
    VoiceOccupantBots& occupants_;
    VoiceFrameSender& sender_;
    Stream<VoiceKeyEvent> keys_;
    Stream<QString> closedChannels_;
    Stream<VoiceModerationOrder> moderationOrders_;
    Lifetime lifetime_;
};

}  // namespace kavru::calls
