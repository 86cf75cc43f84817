#include "app/stand_ins.h"

#include "base/registry/service_registry.h"
#include "features/shell/shell_routes.h"
#include "platform/url/url_opener.h"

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
    // No voice rooms: the shell's voice bar never shows one.
    registry.registerLazySingleton<shell::VoiceRoomWatch>([] { return std::make_unique<shell::NoVoiceRoom>(); });

    // The launch steps of the call engine.
    registry.registerLazySingleton<NoiseSuppressionLevels>([] { return std::make_unique<NoiseSuppressionLevels>(); });
    registry.registerLazySingleton<PushToTalk>([] { return std::make_unique<PushToTalk>(); });
    registry.registerLazySingleton<ToggleShortcuts>([] { return std::make_unique<ToggleShortcuts>(); });

    // Account and forwarding. The desktop's handlers open the links the
    // account screens hold (the legal pages) until the platform registers
    // the window's opener.
    registry.registerLazySingleton<UrlOpener>([] { return std::make_unique<DesktopUrlOpener>(); });
}

}  // namespace kavru
