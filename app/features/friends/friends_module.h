#pragma once

// The friends area: the friends holders and the friends page.
//
// It registers the ports of its holders over the program's services, the
// shell's `FriendsCubit` (named "shell", read by the presence view as
// `groups::FriendsHolder`) and `FriendBadgeCubit` (the shell's
// `shell::FriendBadge`), each made on its first read and closed with the
// program, a factory of further `FriendsCubit`s, and the route screen
// "friends", whose page makes its own `FriendsCubit` and closes it when it
// goes.

#include <functional>

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::friends {

void registerFriends(ServiceRegistry& registry, std::function<ThemeController&()> theme);

// The QML module Kavru.Friends: "FriendsTexts" and the facades.
void registerFriendsQmlTypes(ThemeController& theme);

// Adds the area's QML module (Kavru.Friends) to the registry's `QmlModules`;
// its `registerFriends` does.
void addFriendsQmlModule(ServiceRegistry& registry);

}  // namespace kavru::friends
