/*
 * Wires the voice area together: QML types for its views, and registry entries that make its
 * services on first use. Each factory takes its collaborators from the same registry, so the chain
 * runs from the socket, API and crypto adapters through the signals and share runners to the one
 * VoiceChannelBloc, and from there to the small adapters the shell, the bars and the shortcuts
 * use. Because the factories run late, the order of the registrations matters little, but whatever
 * they ask for must be registered by the time something first asks for the service.
 */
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
#include "core/calls/audio_device_picks.h"
#include "core/calls/noise_suppression_levels.h"
#include "core/settings/shortcut_prefs.h"
#include "features/shell/router.h"
#include "features/voice/audio_devices.h"
#include "features/voice/voice_bar.h"
#include "features/voice/voice_bindings.h"
#include "features/voice/voice_channel_bloc.h"
#include "features/voice/voice_room_screen.h"
#include "features/voice/voice_texts.h"
#include "core/rooms/room_controller.h"
#include "features/voice/screen_share_parts.h"
#include "platform/media_room/video_track_item.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"

#include <QQmlEngine>

namespace kavru::voice {

// Uncreatable types let QML name them, for typed properties and enum values, while an attempt to
// instantiate one in QML fails with the given text. The objects themselves come from C++ screens.
void registerVoiceBarQmlTypes() {
    const char* uri = "Kavru.Voice";
    const QString byScreens = QStringLiteral("made by its screen");
    qmlRegisterUncreatableType<PushToTalkState>(uri, 1, 0, "PushToTalkState", byScreens);
    qmlRegisterUncreatableType<VoiceBarScreen>(uri, 1, 0, "VoiceBarScreen", byScreens);
    // The QML name differs from the class name here: a view that names this type has to write
    // AudioDeviceChevronHolder.
    qmlRegisterUncreatableType<AudioDeviceChevron>(uri, 1, 0, "AudioDeviceChevronHolder", byScreens);
    qmlRegisterUncreatableType<NoiseSuppressionControl>(uri, 1, 0, "NoiseSuppressionControl", byScreens);
    qmlRegisterUncreatableType<MicLevelFeed>(uri, 1, 0, "MicLevelFeed", byScreens);
}

void addVoiceQmlModule(ServiceRegistry& registry) {
    // Unlike the factories in registerVoice, this asks the registry at once, so QmlModules must be
    // obtainable before the call. The types themselves are registered only when the stored
    // function is run with a design runtime.
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Voice"), [](DesignRuntime& design, ServiceRegistry&) {
                                        // A function-local static is built on the first run only
                                        // and is never deleted. The singleton registration keeps a
                                        // bare pointer to it, so the map has to stay alive for as
                                        // long as an engine may read it.
                                        static TextMap* texts = new TextMap(kVoiceViewTexts, design.theme());
                                        qmlRegisterSingletonInstance("Kavru.Voice", 1, 0, "VoiceTexts", texts);
                                        qmlRegisterUncreatableType<VoiceRoomScreen>(
                                            "Kavru.Voice", 1, 0, "VoiceRoomScreen",
                                            QStringLiteral("made by its screen"));
                                        // Given the same module name, so that a view drawing
                                        // tracks needs no import beyond Kavru.Voice.
                                        media_room::VideoTrackItem::registerIn("Kavru.Voice");
                                        registerVoiceBarQmlTypes();
                                    }});
}

void registerVoice(ServiceRegistry& registry, std::function<ToastMessenger&()> toasts, const KavruMessenger* host) {
    addVoiceQmlModule(registry);
    // The own screen share: the display server's screens, the host's frame
    // around the shared one, and a runner over the device's room per lease.
    registry.registerLazySingleton<ShareScreens>(
        [](ServiceRegistry& r) { return std::make_unique<SystemShareScreens>(r.get<screen_share::ScreenSystem>()); });
    // The host pointer is copied into the factory and passed on as it is, null included when the
    // caller left the default. It is used only when the frame is made, so it must still be valid
    // then.
    registry.registerLazySingleton<ShareFrame>([host](ServiceRegistry& r) {
        return std::make_unique<ChannelShareFrame>(host, r.get<screen_share::ScreenSystem>(),
                                                   r.shared<screen_share::SharingFrameArea>());
    });
    registry.registerLazySingleton<ShareRunners>([](ServiceRegistry& r) {
        // The room is held by reference and asked for its connection at each call. A bool taken
        // here would freeze the answer of the moment the runners were made.
        auto& room = r.get<rooms::RoomController>();
        return std::make_unique<RoomShareRunners>(
            r.get<rooms::RoomShareControl>(), [&room] { return room.connected(); }, r.get<ShareScreens>(),
            r.get<ShareFrame>(), r.get<Clock>());
    });
    // Registered under its concrete type because the signals and the controller ask for exactly
    // that, while other users reach it through the VoiceOccupants alias below.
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
    // A second adapter over the same WsManager: the signals take this one, the controller takes
    // WsVoiceSocket.
    registry.registerLazySingleton<WsVoiceFrames>(
        [](ServiceRegistry& r) { return std::make_unique<WsVoiceFrames>(r.get<WsManager>()); });
    // The call crypto is asked for with the name it was registered under, "voice". Changing the
    // name in one place only would make this lookup miss the registration.
    registry.registerLazySingleton<VoiceSignals>([](ServiceRegistry& r) {
        return std::make_unique<SocketVoiceSignals>(r.get<SignedInDevice>(), r.get<calls::CallCrypto>("voice"),
                                                    r.get<PresenceVoiceOccupants>(), r.get<WsVoiceFrames>(),
                                                    r.get<SocketEvents>());
    });
    registry.registerLazySingleton<VoiceChannelBloc>([](ServiceRegistry& r) {
        // The collaborators are filled by position, so this order has to follow the declaration of
        // Collaborators. For the output volume only the observable is handed over, not the
        // service.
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
        // Frame encryption is looked up again at each question, through a captured reference to
        // the registry, so the registry has to outlive the controller. The next seed is expected
        // as a task although deriving it awaits nothing: the coroutine takes the seed by value,
        // runs straight through and answers with the result.
        return std::make_unique<VoiceChannelBloc>(
            collaborators, std::function<bool()>([&r] { return r.get<conversations::FrameEncryption>().here(); }),
            [] { return calls::CallCrypto::generateSeed(); },
            [](SecureBytes seed) -> QCoro::Task<SecureBytes> { co_return calls::CallCrypto::nextSeedOf(seed); });
    });
    // What the shell's voice bar and the mute and deafen shortcuts see of it.
    registry.registerLazySingleton<shell::VoiceRoomWatch>(
        [](ServiceRegistry& r) { return std::make_unique<VoiceBlocRoomWatch>(r.get<VoiceChannelBloc>()); });
    // What the voice bar, the return mark and the device menu are made over.
    registry.registerLazySingleton<VoiceRoomSource>(
        [](ServiceRegistry& r) { return std::make_unique<BlocRoomSource>(r.get<VoiceChannelBloc>()); });
    registry.registerAlias<VoiceOccupants, PresenceVoiceOccupants>();
    // Made under its concrete type so that the two aliases after it, for the bar's doors and for
    // the device menu's doors, lead to the same registration.
    registry.registerLazySingleton<RouterVoiceBarDoors>(
        [](ServiceRegistry& r) { return std::make_unique<RouterVoiceBarDoors>(r.get<shell::Router>()); });
    registry.registerAlias<VoiceBarDoors, RouterVoiceBarDoors>();
    registry.registerAlias<AudioDeviceDoors, RouterVoiceBarDoors>();
    registry.registerLazySingleton<AudioDeviceSource>(
        [](ServiceRegistry& r) { return std::make_unique<PicksAudioDeviceSource>(r.get<calls::AudioDevicePicks>()); });
    registry.registerLazySingleton<NoiseSuppressionSource>([](ServiceRegistry& r) {
        return std::make_unique<LevelsNoiseSuppressionSource>(r.get<NoiseSuppressionLevels>(),
                                                              r.get<NoiseSuppressionService>());
    });
    // The bars the shell and the server workspace place.
    registry.registerLazySingleton<VoiceBarMaker>([toasts = std::move(toasts)](ServiceRegistry& r) {
        // The toast lookup is copied into the maker and not called here, so making the maker needs
        // no messenger yet.
        return std::make_unique<VoiceBarMaker>(
            VoiceBarMaker::Collaborators{r.get<VoiceRoomSource>(), r.get<VoiceOccupants>(), r.get<VoiceBarDoors>(),
                                         r.get<AudioDeviceSource>(), r.get<NoiseSuppressionSource>(),
                                         r.get<AudioDeviceDoors>(), r.get<ShareBoxWindow>(),
                                         r.get<PushToTalkService>()},
            toasts);
    });
    registry.registerAlias<shell::VoiceFurniture, VoiceBarMaker>();
    // The third adapter over the same controller, after the room watch and the room source, so
    // that toggles, bars and shell act on one voice session.
    registry.registerLazySingleton<calls::VoiceRoomToggles>(
        [](ServiceRegistry& r) { return std::make_unique<VoiceBlocToggles>(r.get<VoiceChannelBloc>()); });
}

}  // namespace kavru::voice
