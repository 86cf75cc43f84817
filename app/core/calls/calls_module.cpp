/*
 * Binds the services of the calls area as singletons that are built on first request. Most
 * factories fetch what they need from the registry, so one request can build a chain:
 * NoiseSuppressionLevels asks for HighPreparation, which asks for NoiseSuppressionEngine. The
 * order of the registrations therefore matters less than having every dependency bound before the
 * first request. RoomMedia, Clock and the preference services are used here but not bound in this
 * body.
 */
#include "core/calls/calls_module.h"

#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/calls/asset_call_tones.h"
#include "core/calls/audio_device_picks.h"
#include "core/calls/call_audio_router.h"
#include "core/calls/call_shortcuts_module.h"
#include "core/calls/high_preparation.h"
#include "core/calls/media_microphone_loopbacks.h"
#include "core/calls/microphone_test.h"
#include "core/calls/mpv_sound_player.h"
#include "core/calls/noise_suppression_levels.h"
#include "core/calls/noise_suppression_engine.h"
#include "core/calls/system_audio_devices.h"
#include "core/calls/toggle_shortcuts.h"
#include "core/settings/audio_prefs.h"
#include "platform/media_room/capture_processing.h"
#include "platform/media_room/media_devices.h"
#include "platform/media_room/media_thread.h"

namespace kavru::calls {

// The host pointer is captured as it is and read when the engine is first requested, so it must
// still be valid then, not just during this call. Null is passed on unchanged.
void registerCalls(ServiceRegistry& registry, const KavruMessenger* host) {
    registry.registerLazySingleton<NoiseSuppressionEngine>([host] {
        // The capture path's adapter is in the hook slot before the engine
        // is asked for, so its processor can attach.
        media_room::CaptureProcessing::installed();
        return std::make_unique<NoiseSuppressionEngine>(host);
    });
    // Uses the same engine instance as the levels and the microphone test, so the weights it hands
    // over reach the engine that they work with.
    registry.registerLazySingleton<HighPreparation>([](ServiceRegistry& r) {
        return std::make_unique<HighPreparation>(r.get<NoiseSuppressionEngine>(), r.get<NoiseSuppressionService>());
    });
    registry.registerLazySingleton<NoiseSuppressionLevels>([](ServiceRegistry& r) {
        return std::make_unique<NoiseSuppressionLevels>(r.get<NoiseSuppressionEngine>(), r.get<HighPreparation>(),
                                                        r.get<RoomMedia>(), r.get<NoiseSuppressionService>(),
                                                        r.get<Clock>());
    });
    // The call sounds on libmpv (silent when it cannot start); the desktop
    // has no audio routes.
    registry.registerLazySingleton<CallTones>(
        [] { return std::make_unique<AssetCallTones>(makeSoundPlayer(), makeSoundPlayer()); });
    // Pipeline and device work on one serial thread; the machine's devices
    // through the device monitor.
    registry.registerLazySingleton<media_room::MediaThread>([] { return std::make_unique<media_room::MediaThread>(); });
    // The MediaThread fetched here is the one that MediaMicrophoneLoopbacks gets below, so device
    // work and the test loop share a thread.
    registry.registerLazySingleton<media_room::MediaDevices>([](ServiceRegistry& r) {
        return std::make_unique<media_room::MediaDevices>(r.get<media_room::MediaThread>());
    });
    registry.registerLazySingleton<SystemAudioDevices>(
        [](ServiceRegistry& r) { return std::make_unique<SystemAudioDevices>(r.get<media_room::MediaDevices>()); });
    // Both interfaces resolve to the single SystemAudioDevices, so microphones and speakers come
    // from one object instead of two separate device lists.
    registry.registerAlias<MicrophoneDevices, SystemAudioDevices>();
    registry.registerAlias<SpeakerDevices, SystemAudioDevices>();
    registry.registerLazySingleton<AudioDevicePicks>([](ServiceRegistry& r) {
        return std::make_unique<AudioDevicePicks>(r.get<MicrophoneDevices>(), r.get<SpeakerDevices>(),
                                                  r.get<ChosenMicrophoneService>(), r.get<ChosenSpeakerService>(),
                                                  r.get<RoomMedia>());
    });
    // The microphone test's loop: the rooms' capture path played straight back.
    registry.registerLazySingleton<MicrophoneLoopbacks>([](ServiceRegistry& r) {
        return std::make_unique<MediaMicrophoneLoopbacks>(r.get<media_room::MediaThread>());
    });
    registry.registerLazySingleton<MicPermissionGateway>(
        [] { return std::make_unique<DefaultMicPermissionGateway>(); });
    // Reads the chosen microphone and speaker from the same services as AudioDevicePicks, so the
    // test and the rooms follow one choice.
    registry.registerLazySingleton<MicrophoneTest>([](ServiceRegistry& r) {
        return std::make_unique<MicrophoneTest>(r.get<NoiseSuppressionEngine>(), r.get<NoiseSuppressionService>(),
                                                r.get<ChosenMicrophoneService>(), r.get<ChosenSpeakerService>(),
                                                r.get<OutputVolumeService>(), r.get<MicrophoneDevices>(),
                                                r.get<MicrophoneLoopbacks>(), r.get<RoomMedia>(), r.get<Clock>());
    });
    // Binding this class lets a request for CallAudioRouter succeed even though there is nothing
    // to route.
    registry.registerLazySingleton<CallAudioRouter>([] { return std::make_unique<NoCallAudioRouter>(); });

    // The shortcut tones on a player of their own (made on first use).
    registry.registerLazySingleton<ShortcutTonePlayer>(
        [] { return std::make_unique<SoundShortcutTonePlayer>(makeSoundPlayer()); });
    registerCallShortcuts(registry, host);
}

}  // namespace kavru::calls
