#include "features/groups/groups_module.h"

#include "base/registry/service_registry.h"
#include "core/storage/app_database.h"
#include "features/groups/friend_presence.h"
#include "features/groups/groups_texts.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::groups {

void registerGroups(ServiceRegistry& registry) {
    registry.registerLazySingleton<FriendsCubit>(
        [](ServiceRegistry& r) { return std::make_unique<FriendsCubit>(r.get<storage::AppDatabase>()); });
    registry.registerAlias<FriendsHolder, FriendsCubit>();
}

void registerGroupsQmlTypes(ThemeController& theme, ServiceRegistry& registry) {
    static TextMap* texts = new TextMap(kGroupsTexts, theme);
    static FriendPresenceSource* presence = new FriendPresenceSource(
        registry.isRegistered<FriendsHolder>() ? &registry.get<FriendsHolder>() : nullptr,
        registry.isRegistered<sync::FriendPresenceStore>() ? &registry.get<sync::FriendPresenceStore>() : nullptr,
        theme);
    qmlRegisterSingletonInstance("Kavru.Groups", 1, 0, "GroupsTexts", texts);
    qmlRegisterSingletonInstance("Kavru.Groups", 1, 0, "FriendPresences", presence);
}

}  // namespace kavru::groups
