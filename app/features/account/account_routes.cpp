#include "features/account/account_routes.h"

#include "features/shell/route_screens.h"
#include "features/shell/router.h"

namespace kavru::account {

void RouterAccountNavigator::go(const QString& location, std::any extra) {
    router_.go(location, std::move(extra));
}

void RouterAccountNavigator::push(const QString& location, std::any extra) {
    router_.push(location, std::move(extra));
}

void RouterAccountNavigator::replace(const QString& location, std::any extra) {
    // The router has no replace: the top screen goes, the new one comes.
    router_.pop();
    router_.push(location, std::move(extra));
}

void RouterAccountNavigator::pop() {
    router_.pop();
}

bool RouterAccountNavigator::canPop() const {
    return router_.canPop();
}

void RouterAccountNavigator::watchStack(QObject* context, std::function<void()> changed) {
    QObject::connect(&router_, &shell::Router::changed, context, std::move(changed));
}

namespace {

// The account facade and the navigator it was made with, kept together for
// the life of the page.
class AccountRouteScreen final : public shell::RouteScreen {
public:
    AccountRouteScreen(ServiceRegistry& registry, shell::Router& router, const AccountScreen& screen,
                       const std::any& extra, const QString& pathId)
        : navigator_(router),
          facade_(screen.makeAt ? screen.makeAt(registry, navigator_, extra, pathId)
                                : screen.make(registry, navigator_, extra)) {}
    QObject* facade() override { return facade_.get(); }

private:
    RouterAccountNavigator navigator_;
    std::unique_ptr<QObject> facade_;
};

}  // namespace

std::vector<shell::RouteScreenEntry> accountRoutes(ServiceRegistry& registry, std::vector<AccountScreen> screens) {
    std::vector<shell::RouteScreenEntry> entries;
    for (AccountScreen& screen : screens) {
        shell::RouteScreenEntry entry;
        entry.screen = screen.screen;
        entry.qmlFile = screen.qmlFile;
        entry.acceptsExtra = screen.acceptsExtra;
        entry.make = [&registry, screen](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
            return std::make_unique<AccountRouteScreen>(registry, context.router, screen, context.extra,
                                                        context.params.value(QStringLiteral("id")));
        };
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace kavru::account
