#pragma once

// The groups area: friend presence, the friend picker, creating a group and
// group info. Its holders and services in the registry, its QML module
// (Kavru.Groups) and its route screens.

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::groups {

// The shell's friends holder (one for the process) and the area's services.
void registerGroups(ServiceRegistry& registry);

// The QML module Kavru.Groups: "GroupsTexts", "FriendPresences" (over the
// registry's friends holder and friend presence store, each when
// registered) and the facades.
void registerGroupsQmlTypes(ThemeController& theme, ServiceRegistry& registry);

}  // namespace kavru::groups
