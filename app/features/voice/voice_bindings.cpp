/*
 * Adapts the socket, the service's listings, the occupant store, the router and the voice
 * controller to the narrow ports that voice code uses. Current values are read from the wrapped
 * object on each call, while the toggles, the room watch and the socket adapter push changes
 * through streams of their own. Inbound call frames are sorted by kind and handed to the
 * signalling service. The wrapped objects are held by reference, so they must outlive their
 * adapters.
 */
#include "features/voice/voice_bindings.h"

#include "base/async/spawn.h"
#include "core/network/account_api.h"
#include "core/network/server_api.h"
#include "core/network/socket_events.h"
#include "core/network/ws_frames.h"
#include "core/network/ws_manager.h"
#include "features/voice/voice_channel_bloc.h"

#include <algorithm>

namespace kavru::voice {

// `last_` starts from the current state, so a first event that leaves the toggles as they are is
// not sent on.
VoiceBlocToggles::VoiceBlocToggles(VoiceChannelBloc& voice) : voice_(voice), last_(toggleStateOf(voice.state())) {
    subscription_ = voice_.stream().listen([this](const VoiceChannelState& state) {
        const calls::RoomToggleState next = toggleStateOf(state);
        // The controller also emits for shares, the camera and names; comparing the reduced state
        // keeps those from reaching the shortcuts.
        if (next == last_) return;
        last_ = next;
        states_.add(next);
    });
}

calls::RoomToggleState VoiceBlocToggles::toggleState() const {
    return toggleStateOf(voice_.state());
}

void VoiceBlocToggles::toggleMute() {
    voice_.add(VoiceChannelMuteToggled{});
}

void VoiceBlocToggles::toggleDeafen() {
    voice_.add(VoiceChannelDeafenToggled{});
}

calls::RoomToggleState VoiceBlocToggles::toggleStateOf(const VoiceChannelState& state) {
    const bool inRoom = state.status == VoiceChannelStatus::inChannel ||
                        (state.status == VoiceChannelStatus::lost && state.isReconnecting);
    // Outside the room the default state is returned, so the mute flags of a session that is still
    // connecting do not show through.
    if (!inRoom) return {};
    return calls::RoomToggleState{true, state.isMuted, state.isServerMuted, state.isDeafened};
}

VoiceBlocRoomWatch::VoiceBlocRoomWatch(VoiceChannelBloc& voice) : voice_(voice), last_(voice.state().showsBar()) {
    subscription_ = voice_.stream().listen([this](const VoiceChannelState& state) {
        if (state.showsBar() == last_) return;
        last_ = state.showsBar();
        changes_.add(last_);
    });
}

bool VoiceBlocRoomWatch::showsBar() const {
    return voice_.state().showsBar();
}

bool PresenceVoiceOccupants::isBotOccupant(const QString& channelId, const QString& userId) const {
    // An id that is not in the channel answers false. If a user is listed more than once, one bot
    // entry is enough.
    const auto occupants = store_.occupantsOf(channelId);
    return std::any_of(occupants.begin(), occupants.end(),
                       [&](const social::VoiceOccupant& o) { return o.userId == userId && o.isBot; });
}

WsVoiceSocket::WsVoiceSocket(WsManager& ws) : ws_(ws) {
    // Each socket state is reduced to connected or not, without dropping repeats: two unconnected
    // states in a row send false twice, and listeners must bear that.
    subscription_ = ws_.stateChanges().listen(
        [this](WsConnectionState state) { changes_.add(state == WsConnectionState::connected); });
}

bool WsVoiceSocket::isConnected() const {
    return ws_.state() == WsConnectionState::connected;
}

bool WsVoiceSocket::isStarted() const {
    return ws_.isStarted();
}

QCoro::Task<std::vector<ChannelSummary>> ApiServerChannels::listChannels(QString serverId) {
    auto listing = servers_.listChannels(serverId);
    auto channels = co_await std::move(listing);
    co_return channels;
}

QCoro::Task<std::vector<int64_t>> ApiPeerDevices::deviceIdsOf(QString userId) {
    // A failed listing throws to the caller, which decides whether to go on without this user's
    // devices.
    auto listing = devices_.listDevices(std::move(userId));
    const auto entries = co_await std::move(listing);
    std::vector<int64_t> ids;
    ids.reserve(entries.size());
    for (const auto& entry : entries) ids.push_back(entry.deviceId);
    co_return ids;
}

void WsVoiceFrames::sendVoicePresence(const QString& channelId, const QString& frameType) {
    ws_.sendVoicePresence(channelId, frameType);
}

void WsVoiceFrames::sendVoiceKey(const QString& channelId, int64_t keyVersion,
                                 const std::vector<calls::CallSeedRecipient>& recipients) {
    std::vector<WsRecipientPayload> payloads;
    payloads.reserve(recipients.size());
    for (const auto& r : recipients)
        payloads.push_back(WsRecipientPayload{r.userId, static_cast<DeviceId>(r.deviceId), r.ciphertext, r.msgType});
    ws_.sendVoiceKey(channelId, keyVersion, payloads);
}

SocketVoiceSignals::SocketVoiceSignals(SignedInDevice& signedIn, calls::VoiceSeedCrypto& crypto,
                                       calls::VoiceOccupantBots& occupants, calls::VoiceFrameSender& frames,
                                       SocketEvents& events)
    : service_(signedIn, crypto, occupants, frames) {
    subscription_ = events.calls().listen([this](const CallEvent& event) {
        switch (event.kind) {
        case CallFrame::voiceKey:
            // The key intake is a coroutine and runs detached, so this callback does not wait for
            // it; the other frames are handled within the call.
            spawn(service_.handleInboundKey(event.payload), "voice key intake");
            break;
        case CallFrame::voiceMoved:
            service_.handleInboundMoved(event.payload);
            break;
        case CallFrame::voiceDisconnected:
            service_.handleInboundDisconnected(event.payload);
            break;
        case CallFrame::voiceChannelClosed:
            service_.handleInboundChannelClosed(event.payload);
            break;
        default:
            break;
        }
    });
}

void RouterVoiceBarDoors::openRoom() {
    router_.push(QStringLiteral("/voice/room"));
}

void RouterVoiceBarDoors::openVoiceVideoSettings() {
    router_.push(QStringLiteral("/settings/voice-video"));
}

}  // namespace kavru::voice
