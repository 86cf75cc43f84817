#pragma once

// The bot maker's pages: the user's bots ("your-bots", at "/settings/bots"),
// over one `YourBotsCubit` per page made from the registry's `BotMaker`,
// `MakerApprovals` and `BotFaces`.

#include <functional>
#include <memory>

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::your_bots {

// The ports over the real services, the holder's factory and the route
// screen "your-bots".
void registerYourBots(ServiceRegistry& registry, std::function<ThemeController&()> theme);

class YourBotsFacade;

// The bots body over a new holder from the registry, its chosen bot opening
// in place of the list: the page of its own and the settings workspace show
// it. `back` leaves it (the page pops; the workspace has nothing to leave).
std::unique_ptr<YourBotsFacade> makeYourBotsFacade(ServiceRegistry& registry, ThemeController& theme,
                                                   std::function<void()> back);

// The QML module Kavru.YourBots: the facade and "YourBotsTexts".
void registerYourBotsQmlTypes(ThemeController& theme);

// Adds the area's QML module to the registry's `QmlModules`; `registerYourBots` does.
void addYourBotsQmlModule(ServiceRegistry& registry);

}  // namespace kavru::your_bots
