#pragma once

// The bot maker's pages: the user's bots ("your-bots", at "/settings/bots"),
// over one `YourBotsCubit` per page made from the registry's `BotMaker`,
// `MakerApprovals` and `BotFaces`.

#include <functional>

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::your_bots {

// The ports over the real services, the holder's factory and the route
// screen "your-bots".
void registerYourBots(ServiceRegistry& registry, std::function<ThemeController&()> theme);

// The QML module Kavru.YourBots: the facade and "YourBotsTexts".
void registerYourBotsQmlTypes(ThemeController& theme);

// Adds the area's QML module to the registry's `QmlModules`; `registerYourBots` does.
void addYourBotsQmlModule(ServiceRegistry& registry);

}  // namespace kavru::your_bots
