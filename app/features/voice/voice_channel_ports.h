#pragma once

// What the voice-channel controller needs of the rest of the program, each in
// the narrow shape it uses: the voice signalling, the channels' occupants, the
// realtime socket's state and the share runner of a lease.

#include "base/bytes/bytes.h"
#include "base/stream/stream.h"
#include "core/calls/channel_room_port.h"
#include "core/calls/voice_channel_signaling_service.h"
#include "core/calls/voice_channel_signals.h"
#include "core/social/presence_stores.h"
#include "features/voice/voice_share.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kavru::voice {

class VoiceSignals {
public:
    virtual ~VoiceSignals() = default;
    // "voice_join" / "voice_leave"; both throw while the socket is down.
    virtual void sendJoin(const QString& channelId) = 0;
    virtual void sendLeave(const QString& channelId) = 0;
    // One "voice_key" frame with the own seed sealed for each device.
    virtual QCoro::Task<void> sendKey(QString channelId, int64_t keyVersion, std::vector<calls::VoiceKeyDevice> devices,
                                      SecureBytes seed) = 0;
    virtual Stream<calls::VoiceKeyEvent>& keys() = 0;
    virtual Stream<QString>& closedChannels() = 0;
    virtual Stream<calls::VoiceModerationOrder>& moderationOrders() = 0;
};

// The occupants of the voice channels, as the service last reported them.
class VoiceOccupants {
public:
    virtual ~VoiceOccupants() = default;
    virtual std::vector<social::VoiceOccupant> occupantsOf(const QString& channelId) const = 0;
    // The ids of channels whose occupants changed.
    virtual Stream<QString>& changes() = 0;
};

// The realtime socket as the voice channels follow it.
class VoiceSocket {
public:
    virtual ~VoiceSocket() = default;
    virtual bool isConnected() const = 0;
    // The socket service runs: someone is signed in.
    virtual bool isStarted() const = 0;
    // Whether the socket is connected, at every change of its state.
    virtual Stream<bool>& connectedChanges() = 0;
};

// Makes the share runner of each lease the controller takes.
class ShareRunners {
public:
    virtual ~ShareRunners() = default;
    virtual std::unique_ptr<ShareRunner> runnerFor(calls::ChannelLease& lease) = 0;
};

}  // namespace kavru::voice
