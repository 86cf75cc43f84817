#include "app/stand_ins.h"

#include "base/registry/service_registry.h"
#include "features/chat/chat_adapters.h"
#include "features/shell/shell_routes.h"

#include <stdexcept>

namespace kavru {

IdleCallBloc::IdleCallBloc() {
    on<conversations::CallPlaceCall>([this](const conversations::CallPlaceCall& call) { placed_.push_back(call); });
    // Never in a call, so there is never one to end.
    on<conversations::CallCancelOutgoing>([](const auto&) {});
    on<conversations::CallDeclineIncoming>([](const auto&) {});
    on<conversations::CallHangup>([](const auto&) {});
}

QCoro::Task<calls::ChoiceOutcome> IdleRoomMedia::choose(calls::DeviceChoice choice) {
    if (const auto* level = std::get_if<calls::NoiseSuppressionChoice>(&choice)) {
        auto storing = noiseSuppression_.setLevel(level->level);
        co_await std::move(storing);
    } else if (const auto* microphone = std::get_if<calls::MicrophoneChoice>(&choice)) {
        auto storing = microphone_.setDeviceId(microphone->deviceId);
        co_await std::move(storing);
    } else if (const auto* speaker = std::get_if<calls::SpeakerChoice>(&choice)) {
        auto storing = speaker_.setDeviceId(speaker->deviceId);
        co_await std::move(storing);
    }
    co_return calls::ChoiceOutcome::onlyRemembered;
}

QCoro::Task<std::unique_ptr<calls::MicrophoneLoopback>> NoAudioDevices::open(std::optional<QString>) {
    throw std::runtime_error("there is no media layer to capture the microphone");
    co_return std::unique_ptr<calls::MicrophoneLoopback>();
}

void ToggleShortcuts::start(CallLookup calls, VoiceRoomLookup voiceRoom) {
    if (started()) return;
    calls_ = std::move(calls);
    voiceRoom_ = std::move(voiceRoom);
}

void registerStandIns(ServiceRegistry& registry) {
    registry.registerLazySingleton<community::ServerScreens>([] { return std::make_unique<NoServerScreens>(); });
    registry.registerLazySingleton<conversations::CallBloc>([] { return std::make_unique<IdleCallBloc>(); });
    registry.registerLazySingleton<WhatsNewWatch>([] { return std::make_unique<WhatsNewNotYet>(); });
    // No voice rooms: the shell's voice bar never shows one.
    registry.registerLazySingleton<shell::VoiceRoomWatch>([] { return std::make_unique<shell::NoVoiceRoom>(); });

    // The launch steps of the call engine.
    // No media layer: no devices, no microphone loop.
    registry.registerLazySingleton<NoAudioDevices>([] { return std::make_unique<NoAudioDevices>(); });
    registry.registerAlias<calls::MicrophoneDevices, NoAudioDevices>();
    registry.registerAlias<calls::SpeakerDevices, NoAudioDevices>();
    registry.registerAlias<calls::MicrophoneLoopbacks, NoAudioDevices>();
    // No media room: device choices are stored for later.
    registry.registerLazySingleton<calls::RoomMedia>([](ServiceRegistry& r) {
        return std::make_unique<IdleRoomMedia>(r.get<NoiseSuppressionService>(), r.get<ChosenMicrophoneService>(),
                                               r.get<ChosenSpeakerService>());
    });
    registry.registerLazySingleton<PushToTalk>([] { return std::make_unique<PushToTalk>(); });
    registry.registerLazySingleton<ToggleShortcuts>([] { return std::make_unique<ToggleShortcuts>(); });

    // The chat. No member fetch: a group opened without a stored member list
    // leaves its senders unnamed. Replaced by a fetch over the conversation
    // services' members (stored through the face directory) when the group
    // member work lands.
    registry.registerLazySingleton<chat::GroupMembers>([] { return std::make_unique<chat::NoGroupMembers>(); });

    // The shell: no call engine, so no call rings or comes up (replaced by
    // the call engine's watch of its sessions).
    registry.registerLazySingleton<shell::CallWatch>([] { return std::make_unique<shell::NoCalls>(); });
}

}  // namespace kavru
