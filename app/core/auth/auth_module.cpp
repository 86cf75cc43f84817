#include "core/auth/auth_module.h"

#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/auth/auth_bloc.h"
#include "core/auth/local_data_eraser.h"
#include "core/auth/maker_approval_store.h"
#include "core/links/app_link_door.h"
#include "core/auth/session_admitter.h"
#include "core/crypto/device_key_manager.h"
#include "core/crypto/ports/services.h"
#include "core/network/account_api.h"
#include "core/network/invite_api.h"
#include "core/network/user_api.h"
#include "core/notification/notification_service.h"
#include "core/session/session_scope.h"
#include "core/session/session_signals.h"
#include "core/settings/draft_store.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"

namespace kavru::auth {

void registerAuth(ServiceRegistry& registry) {
    registry.registerLazySingleton<PendingAddLink>(
        [](ServiceRegistry& r) { return std::make_unique<PendingAddLink>(r.get<LinkNavigator>()); });
    registry.registerLazySingleton<PendingInvite>(
        [](ServiceRegistry& r) { return std::make_unique<PendingInvite>(r.get<LinkNavigator>()); });
    registry.registerLazySingleton<MakerApprovalStore>(
        [](ServiceRegistry& r) { return std::make_unique<MakerApprovalStore>(r.get<UserApi>()); });
    registry.registerLazySingleton<LocalDataEraser>([](ServiceRegistry& r) {
        return std::make_unique<LocalDataEraser>(r.get<storage::AppDatabase>(), r.get<TokenStorage>(),
                                                 r.get<crypto::DeviceKeyManager>(),
                                                 r.get<notification::ShownNotifications>(), r.get<DraftStore>());
    });
    registry.registerAlias<DataEraser, LocalDataEraser>();
    registry.registerLazySingleton<SessionAdmitter>([](ServiceRegistry& r) {
        return std::make_unique<SessionAdmitter>(r.get<crypto::DeviceKeyManager>(), r.get<KeyApi>(),
                                                 r.get<TokenStorage>(), r.get<DataEraser>(), r.get<AuthApi>(),
                                                 r.get<storage::AppDatabase>());
    });
    registry.registerAlias<SessionAdmission, SessionAdmitter>();
    registry.registerLazySingleton<AuthBloc>([](ServiceRegistry& r) {
        // The services behind the parts live for the whole process: made
        // now, with the controller, as its other collaborators are.
        r.get<session::SessionParts>().open();
        AuthRequests requests{r.get<AuthApi>(), r.get<InviteApi>(), r.get<UserApi>(), r.get<DeviceApi>()};
        return std::make_unique<AuthBloc>(requests, r.get<TokenStorage>(), r.get<PendingInvite>(),
                                          r.get<PendingAddLink>(), r.get<SessionSignals>(), r.get<DataEraser>(),
                                          r.get<session::LifecycleObservation>(), r.get<session::SessionParts>(),
                                          r.get<session::SessionNotifications>(), r.get<session::SessionRing>(),
                                          r.get<session::PrekeyStock>(), r.get<Clock>());
    });
    registry.registerAlias<session::AuthSession, AuthBloc>();
}

}  // namespace kavru::auth
