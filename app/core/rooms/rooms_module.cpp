#include "core/rooms/rooms_module.h"

#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/calls/call_crypto.h"
#include "core/crypto/chat_crypto.h"
#include "core/network/account_api.h"
#include "core/network/api_client.h"
#include "core/network/server_time.h"
#include "core/network/socket_events.h"
#include "core/network/user_api.h"
#include "core/network/ws_manager.h"
#include "core/notification/call_notices.h"
#include "core/rooms/call_signal_bindings.h"
#include "core/rooms/client_room_link.h"
#include "core/rooms/room_bindings.h"
#include "core/rooms/screen_sources.h"
#include "core/session/session_scope.h"
#include "core/settings/audio_prefs.h"
#include "core/settings/token_storage.h"
#include "platform/media_room/media_elements.h"
#include "platform/media_room/media_thread.h"
#include "platform/screen_share/x11_screens.h"

namespace kavru::rooms {

void registerRooms(ServiceRegistry& registry) {
    registry.registerLazySingleton<RoomFrameEncryption>(
        [] { return std::make_unique<RoomFrameEncryption>(media_room::missingMediaRoomElements); });

    // The device's one room.
    registry.registerLazySingleton<CallsApi>(
        [](ServiceRegistry& r) { return std::make_unique<CallsApi>(r.shared<ApiClient>()); });
    registry.registerLazySingleton<VoiceChannelApi>(
        [](ServiceRegistry& r) { return std::make_unique<VoiceChannelApi>(r.shared<ApiClient>()); });
    registry.registerLazySingleton<RoomTokens>([](ServiceRegistry& r) {
        return std::make_unique<ApiRoomTokens>(r.get<CallsApi>(), r.get<VoiceChannelApi>());
    });
    // The screens to share, read from the display server once a share asks;
    // the capture paints over where the sharing frame is drawn.
    registry.registerLazySingleton<screen_share::ScreenSystem>(
        [] { return std::make_unique<screen_share::X11Screens>(); });
    registry.registerLazySingleton<screen_share::SharingFrameArea>(
        [] { return std::make_unique<screen_share::SharingFrameArea>(); });
    registry.registerLazySingleton<screen_share::ScreenShare>([](ServiceRegistry& r) {
        return std::make_unique<screen_share::ScreenShare>(r.get<screen_share::ScreenSystem>(),
                                                           r.shared<screen_share::SharingFrameArea>());
    });
    // Every room's pipeline on the process's one media thread.
    registry.registerLazySingleton<RoomLinks>([](ServiceRegistry& r) {
        return std::make_unique<ClientRoomLinks>(
            systemMicrophone, false, true, &r.get<media_room::MediaThread>(),
            systemScreenSources([&r]() -> screen_share::ScreenShare& { return r.get<screen_share::ScreenShare>(); }));
    });
    registry.registerLazySingleton<ClientRoomController>(
        [](ServiceRegistry& r) { return std::make_unique<ClientRoomController>(r.get<RoomLinks>(), r.get<Clock>()); });
    registry.registerAlias<RoomController, ClientRoomController>();
    registry.registerAlias<RoomShareControl, ClientRoomController>();
    registry.registerLazySingleton<RoomLeases>([](ServiceRegistry& r) {
        return std::make_unique<RoomLeases>(r.get<RoomController>(), r.get<RoomTokens>(), r.get<SignedInDevice>(),
                                            r.get<NoiseSuppressionService>(), r.get<ChosenMicrophoneService>(),
                                            r.get<ChosenSpeakerService>(), r.get<Clock>());
    });
    registry.registerAlias<calls::CallRooms, RoomLeases>();
    registry.registerAlias<calls::ChannelRooms, RoomLeases>();
    registry.registerAlias<calls::RoomMedia, RoomLeases>();
    registry.registerAlias<calls::RoomMediaTalk, RoomLeases>();
    registry.registerAlias<calls::CallRoomHolding, RoomLeases>();

    // One-to-one call signalling.
    registry.registerLazySingleton<calls::CallCrypto>(
        [](ServiceRegistry& r) { return std::make_unique<calls::CallCrypto>(r.get<crypto::ChatCrypto>()); }, "calls");
    registry.registerLazySingleton<WsCallFrames>(
        [](ServiceRegistry& r) { return std::make_unique<WsCallFrames>(r.get<WsManager>()); });
    registry.registerLazySingleton<ApiCallPeerDevices>(
        [](ServiceRegistry& r) { return std::make_unique<ApiCallPeerDevices>(r.get<DeviceApi>()); });
    registry.registerLazySingleton<MissedCallUnknownCaller>([](ServiceRegistry& r) {
        return std::make_unique<MissedCallUnknownCaller>(r.get<notification::DesktopMissedCallNotice>());
    });
    registry.registerLazySingleton<calls::CallSignalingService>([](ServiceRegistry& r) {
        return std::make_unique<calls::CallSignalingService>(
            r.get<Clock>(), r.get<ServerTime>(), r.get<SignedInDevice>(), r.get<calls::CallCrypto>("calls"),
            r.get<MissedCallUnknownCaller>(), r.get<ApiCallPeerDevices>(), r.get<WsCallFrames>());
    });
    registry.registerLazySingleton<CallSignalIntake>([](ServiceRegistry& r) {
        return std::make_unique<CallSignalIntake>(r.get<calls::CallSignalingService>(), r.get<SocketEvents>());
    });
    // Between the socket and the router, so no call frame of the session
    // passes before the intake listens.
    registry.get<session::SessionParts>().add(
        {QStringLiteral("call signals"), 15, 15, false, session::sessionHandle<CallSignalIntake>(registry)});
}

}  // namespace kavru::rooms
