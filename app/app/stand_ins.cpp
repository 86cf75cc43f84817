#include "app/stand_ins.h"

#include "base/log/log.h"
#include "base/registry/service_registry.h"

namespace kavru {

void IdleSessionExit::requestSignOut() {
    log::info("Shell", "sign-out asked for, but there is no session to end");
}

QCoro::Task<sync::MessageSendResult> NoMediaStore::retryAttachment(QString) {
    co_return sync::failure(sync::MessageSendFailureReason::attachmentFailed);
}

void registerStandIns(ServiceRegistry& registry) {
    registry.registerLazySingleton<shell::SessionExit>([] { return std::make_unique<IdleSessionExit>(); });

    registry.registerLazySingleton<NoPictureDirectory>([] { return std::make_unique<NoPictureDirectory>(); });
    registry.registerAlias<sync::FaceUpdates, NoPictureDirectory>();
    registry.registerAlias<sync::DeletedAccounts, NoPictureDirectory>();
    registry.registerAlias<sync::FriendFaces, NoPictureDirectory>();
    registry.registerLazySingleton<sync::ServerScreens>([] { return std::make_unique<NoServerScreens>(); });
    registry.registerLazySingleton<sync::CallSignals>([] { return std::make_unique<NoCalls>(); });
    registry.registerLazySingleton<NoMediaStore>([] { return std::make_unique<NoMediaStore>(); });
    registry.registerAlias<sync::MediaFileRemover, NoMediaStore>();
    registry.registerAlias<sync::ChannelMedia, NoMediaStore>();
    registry.registerAlias<sync::UploadResumePorts, NoMediaStore>();
}

}  // namespace kavru
