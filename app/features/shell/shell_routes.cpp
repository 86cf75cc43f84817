/*
 * Builds the table that ties each of the router's own screen names to a QML page and a factory for
 * the object behind it. The launch and not-found pages share one placeholder factory, while the
 * shell page gets a full ShellScreen.
 */
#include "features/shell/shell_routes.h"

#include "features/shell/route_facades.h"
#include "features/shell/router.h"
#include "features/shell/shell_screen.h"

namespace kavru::shell {

std::vector<RouteScreenEntry> shellRouteScreens(session::AuthSession& auth, ShellSources& sources,
                                                AfterShell& afterShell, PrimaryModifier primary,
                                                std::function<VoiceFurniture&()> voice) {
    // The router's own pages need no holder: the facade says where they are.
    auto ownPage = [](const char* screen) {
        // Captures the bare pointer, so the name passed in must live as long as the entry; the
        // QString is made per page.
        return [screen](const RouteContext& context) -> std::unique_ptr<RouteScreen> {
            return std::make_unique<FacadeScreen>(std::make_unique<RoutePlaceholderFacade>(
                context.router, QString::fromLatin1(screen), context.location));
        };
    };
    std::vector<RouteScreenEntry> entries;
    entries.push_back({QString::fromLatin1(kLaunchScreen), QStringLiteral("qrc:/qt/qml/Kavru/Shell/LaunchPage.qml"),
                       ownPage(kLaunchScreen)});
    entries.push_back({QString::fromLatin1(kNotFoundScreen), QStringLiteral("qrc:/qt/qml/Kavru/Shell/NotFoundPage.qml"),
                       ownPage(kNotFoundScreen)});
    entries.push_back(
        {QString::fromLatin1(kShellScreen), QStringLiteral("qrc:/qt/qml/Kavru/Shell/HomeShellPage.qml"),
         [&auth, &sources, &afterShell, primary, voice](const RouteContext& context) -> std::unique_ptr<RouteScreen> {
             // Runs for each shell page, so each gets its own AfterShell screen. The session,
             // sources and afterShell are held by reference and must outlive the entries.
             return std::make_unique<ShellScreen>(context.router, auth, sources, afterShell.make(), primary, voice());
         }});
    return entries;
}

}  // namespace kavru::shell
