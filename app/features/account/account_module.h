#pragma once

// The account area: its holders in the registry, its QML module, and its
// screens for the route table.

#include "features/account/account_ports.h"

#include <QObject>
#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <vector>

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::account {

// The theme the screens' texts follow, asked when a screen is made.
using ThemeLookup = std::function<ThemeController&()>;

// The holders each screen makes (a new one per screen shown), the services
// they call, and the area's routes (added to the shell's `RouteScreens`).
void registerAccount(ServiceRegistry& registry, ThemeLookup theme);

class BlockActions;

// The QML module Kavru.Account: the facades, the text tables and
// "AccountBlocks", the block verbs of the doors other areas' screens open
// (asked of `doorBlocks` when QML first uses it).
void registerAccountQmlTypes(ThemeController& theme, std::function<BlockActions&()> doorBlocks);

// One screen of the area: the route table's screen name, the QML file whose
// root takes `facade`, and the factory of that facade (which owns its
// holder and closes it when destroyed).
struct AccountScreen {
    QString screen;
    QString qmlFile;
    std::function<std::unique_ptr<QObject>(ServiceRegistry&, AccountNavigator&, const std::any& extra)> make;
    // Whether the route's extra is the one the screen needs (absent: any).
    std::function<bool(const std::any& extra)> acceptsExtra = {};
    // Used in place of `make` by a screen whose location names an id
    // ("/users/:id"): the path's "id" (empty when it has none).
    std::function<std::unique_ptr<QObject>(ServiceRegistry&, AccountNavigator&, const std::any& extra,
                                           const QString& pathId)>
        makeAt = {};
};

// The screens' texts follow `theme`'s language.
std::vector<AccountScreen> accountScreens(ThemeLookup theme);
std::vector<AccountScreen> accountScreens(ThemeController& theme);

// The settings page's "password" and "devices" categories when it shows
// them beside their content: the facades of `ChangePasswordBody` (a success
// empties the form; its device link selects "devices") and `DeviceListBody`.
std::unique_ptr<QObject> makePasswordCategory(ServiceRegistry& registry, AccountNavigator& navigator,
                                              ThemeController& theme);
std::unique_ptr<QObject> makeDevicesCategory(ServiceRegistry& registry, AccountNavigator& navigator,
                                             ThemeController& theme);
// The settings page's "profile" category: `ProfileBody` without its page.
std::unique_ptr<QObject> makeProfileCategory(ServiceRegistry& registry, AccountNavigator& navigator,
                                             ThemeController& theme);

// Adds the area's QML module (Kavru.Account) to the registry's `QmlModules`; its
// `registerAccount` does.
void addAccountQmlModule(ServiceRegistry& registry);

}  // namespace kavru::account
