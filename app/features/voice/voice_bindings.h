#pragma once

// The voice-channel controller's ports bound to the program: the voice
// signalling over the realtime socket and the end-to-end encryption, the
// occupants the sync engine keeps, the socket's state and the device lists.

#include "base/stream/subscription.h"
#include "core/calls/call_signal_ports.h"
#include "core/calls/toggle_shortcuts.h"
#include "core/calls/voice_channel_directory.h"
#include "core/calls/voice_channel_signaling_service.h"
#include "features/shell/router.h"
#include "features/shell/shell_ports.h"
#include "features/voice/audio_devices.h"
#include "features/voice/voice_bar.h"
#include "features/voice/voice_channel_ports.h"

#include <memory>

namespace kavru {
class DeviceApi;
class ServerApi;
class SignedInDevice;
class SocketEvents;
class WsManager;
}  // namespace kavru

namespace kavru::voice {

class VoiceChannelBloc;
struct VoiceChannelState;

// The mute and deafen shortcuts' view of the controller: live in the
// channel and while the rejoin window is open.
class VoiceBlocToggles final : public calls::VoiceRoomToggles {
public:
    explicit VoiceBlocToggles(VoiceChannelBloc& voice);
    calls::RoomToggleState toggleState() const override;
    Stream<calls::RoomToggleState>& toggleStates() override { return states_; }
    void toggleMute() override;
    void toggleDeafen() override;

    static calls::RoomToggleState toggleStateOf(const VoiceChannelState& state);

private:
    VoiceChannelBloc& voice_;
    Stream<calls::RoomToggleState> states_;
    calls::RoomToggleState last_;
    Subscription subscription_;
};

// Whether the voice bar shows, for the shell, each change once.
class VoiceBlocRoomWatch final : public shell::VoiceRoomWatch {
public:
    explicit VoiceBlocRoomWatch(VoiceChannelBloc& voice);
    bool showsBar() const override;
    Stream<bool>& showsBarChanges() override { return changes_; }

private:
    VoiceChannelBloc& voice_;
    Stream<bool> changes_;
    bool last_ = false;
    Subscription subscription_;
};

class PresenceVoiceOccupants final : public VoiceOccupants, public calls::VoiceOccupantBots {
public:
    explicit PresenceVoiceOccupants(social::VoicePresenceStore& store) : store_(store) {}
    std::vector<social::VoiceOccupant> occupantsOf(const QString& channelId) const override {
        return store_.occupantsOf(channelId);
    }
    Stream<QString>& changes() override { return store_.changes(); }
    bool isBotOccupant(const QString& channelId, const QString& userId) const override;

private:
    social::VoicePresenceStore& store_;
};

class WsVoiceSocket final : public VoiceSocket {
public:
    explicit WsVoiceSocket(WsManager& ws);
    bool isConnected() const override;
    bool isStarted() const override;
    Stream<bool>& connectedChanges() override { return changes_; }

private:
    WsManager& ws_;
    Stream<bool> changes_;
    Subscription subscription_;
};

// A server's channels as the service lists them.
class ApiServerChannels final : public calls::ServerChannelList {
public:
    explicit ApiServerChannels(ServerApi& servers) : servers_(servers) {}
    QCoro::Task<std::vector<ChannelSummary>> listChannels(QString serverId) override;

private:
    ServerApi& servers_;
};

class ApiPeerDevices final : public calls::PeerDeviceList {
public:
    explicit ApiPeerDevices(DeviceApi& devices) : devices_(devices) {}
    QCoro::Task<std::vector<int64_t>> deviceIdsOf(QString userId) override;

private:
    DeviceApi& devices_;
};

// The voice frames written on the realtime socket.
class WsVoiceFrames final : public calls::VoiceFrameSender {
public:
    explicit WsVoiceFrames(WsManager& ws) : ws_(ws) {}
    void sendVoicePresence(const QString& channelId, const QString& frameType) override;
    void sendVoiceKey(const QString& channelId, int64_t keyVersion,
                      const std::vector<calls::CallSeedRecipient>& recipients) override;

private:
    WsManager& ws_;
};

// The voice signalling of the program: the router's voice frames go in, the
// seeds are sealed and opened end to end.
class SocketVoiceSignals final : public VoiceSignals {
public:
    SocketVoiceSignals(SignedInDevice& signedIn, calls::VoiceSeedCrypto& crypto, calls::VoiceOccupantBots& occupants,
                       calls::VoiceFrameSender& frames, SocketEvents& events);

    void sendJoin(const QString& channelId) override { service_.sendJoin(channelId); }
    void sendLeave(const QString& channelId) override { service_.sendLeave(channelId); }
    QCoro::Task<void> sendKey(QString channelId, int64_t keyVersion, std::vector<calls::VoiceKeyDevice> devices,
                              SecureBytes seed) override {
        return service_.sendKey(std::move(channelId), keyVersion, std::move(devices), std::move(seed));
    }
    Stream<calls::VoiceKeyEvent>& keys() override { return service_.keys(); }
    Stream<QString>& closedChannels() override { return service_.closedChannels(); }
    Stream<calls::VoiceModerationOrder>& moderationOrders() override { return service_.moderationOrders(); }

private:
    calls::VoiceChannelSignalingService service_;
    Subscription subscription_;
};

// The bar's door and the device menu's settings row on the router.
class RouterVoiceBarDoors final : public VoiceBarDoors, public AudioDeviceDoors {
public:
    explicit RouterVoiceBarDoors(shell::Router& router) : router_(router) {}
    void openRoom() override;
    void openVoiceVideoSettings() override;

private:
    shell::Router& router_;
};

}  // namespace kavru::voice
