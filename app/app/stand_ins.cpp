#include "app/stand_ins.h"

#include "base/registry/service_registry.h"
#include "features/chat/chat_adapters.h"
#include "features/shell/shell_routes.h"

namespace kavru {

IdleCallBloc::IdleCallBloc() {
    on<conversations::CallPlaceCall>([this](const conversations::CallPlaceCall& call) { placed_.push_back(call); });
    // Never in a call, so there is never one to end.
    on<conversations::CallCancelOutgoing>([](const auto&) {});
    on<conversations::CallDeclineIncoming>([](const auto&) {});
    on<conversations::CallHangup>([](const auto&) {});
}

QCoro::Task<> NoiseSuppressionLevels::atLaunch() {
    co_return;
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
    registry.registerLazySingleton<settings::LatestReleaseNotes>([] { return std::make_unique<NoReleaseNotes>(); });
    // No voice rooms: the shell's voice bar never shows one.
    registry.registerLazySingleton<shell::VoiceRoomWatch>([] { return std::make_unique<shell::NoVoiceRoom>(); });

    // The launch steps of the call engine.
    registry.registerLazySingleton<NoiseSuppressionLevels>([] { return std::make_unique<NoiseSuppressionLevels>(); });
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
