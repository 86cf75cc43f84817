#include "features/voice/voice_module.h"

#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/calls/active_call_probe.h"
#include "core/calls/call_crypto.h"
#include "core/crypto/chat_crypto.h"
#include "core/network/account_api.h"
#include "core/network/server_api.h"
#include "core/network/socket_events.h"
#include "core/network/ws_manager.h"
#include "core/settings/audio_prefs.h"
#include "core/settings/local_audio_prefs.h"
#include "core/settings/token_storage.h"
#include "features/conversations/conversation_calls.h"
#include "features/voice/voice_bindings.h"
#include "features/voice/voice_channel_bloc.h"

namespace kavru::voice {

void registerVoice(ServiceRegistry& registry) {
    registry.registerLazySingleton<PresenceVoiceOccupants>([](ServiceRegistry& r) {
        return std::make_unique<PresenceVoiceOccupants>(r.get<social::VoicePresenceStore>());
    });
    registry.registerLazySingleton<WsVoiceSocket>(
        [](ServiceRegistry& r) { return std::make_unique<WsVoiceSocket>(r.get<WsManager>()); });
    registry.registerLazySingleton<ApiPeerDevices>(
        [](ServiceRegistry& r) { return std::make_unique<ApiPeerDevices>(r.get<DeviceApi>()); });
    registry.registerLazySingleton<ApiServerChannels>(
        [](ServiceRegistry& r) { return std::make_unique<ApiServerChannels>(r.get<ServerApi>()); });
    registry.registerLazySingleton<calls::ServerVoiceChannelDirectory>([](ServiceRegistry& r) {
        return std::make_unique<calls::ServerVoiceChannelDirectory>(r.get<ApiServerChannels>());
    });
    // The voice seeds' sealing, under this area's name: the call engine may
    // keep a call crypto of its own.
    registry.registerLazySingleton<calls::CallCrypto>(
        [](ServiceRegistry& r) { return std::make_unique<calls::CallCrypto>(r.get<crypto::ChatCrypto>()); }, "voice");
    registry.registerLazySingleton<WsVoiceFrames>(
        [](ServiceRegistry& r) { return std::make_unique<WsVoiceFrames>(r.get<WsManager>()); });
    registry.registerLazySingleton<VoiceSignals>([](ServiceRegistry& r) {
        return std::make_unique<SocketVoiceSignals>(r.get<SignedInDevice>(), r.get<calls::CallCrypto>("voice"),
                                                    r.get<PresenceVoiceOccupants>(), r.get<WsVoiceFrames>(),
                                                    r.get<SocketEvents>());
    });
    registry.registerLazySingleton<VoiceChannelBloc>([](ServiceRegistry& r) {
        VoiceChannelBloc::Collaborators collaborators{r.get<calls::ChannelRooms>(),
                                                      r.get<VoiceSignals>(),
                                                      r.get<PresenceVoiceOccupants>(),
                                                      r.get<WsVoiceSocket>(),
                                                      r.get<ApiPeerDevices>(),
                                                      r.get<calls::ActiveCallProbe>(),
                                                      r.get<calls::ServerVoiceChannelDirectory>(),
                                                      r.get<ShareRunners>(),
                                                      r.get<SignedInDevice>(),
                                                      r.get<OutputVolumeService>().observable(),
                                                      r.get<LocalAudioPrefs>(),
                                                      r.get<Clock>()};
        return std::make_unique<VoiceChannelBloc>(
            collaborators, r.get<conversations::FrameEncryption>().here(),
            [] { return calls::CallCrypto::generateSeed(); },
            [](SecureBytes seed) -> QCoro::Task<SecureBytes> { co_return calls::CallCrypto::nextSeedOf(seed); });
    });
    // What the shell's voice bar and the mute and deafen shortcuts see of it.
    registry.registerLazySingleton<shell::VoiceRoomWatch>(
        [](ServiceRegistry& r) { return std::make_unique<VoiceBlocRoomWatch>(r.get<VoiceChannelBloc>()); });
    registry.registerLazySingleton<calls::VoiceRoomToggles>(
        [](ServiceRegistry& r) { return std::make_unique<VoiceBlocToggles>(r.get<VoiceChannelBloc>()); });
}

}  // namespace kavru::voice
