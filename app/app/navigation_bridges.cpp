#include "app/navigation_bridges.h"

#include "base/log/log.h"
#include "base/registry/service_registry.h"
#include "core/links/app_links.h"
#include "features/account/account_module.h"
#include "features/shell/route_screens.h"
#include "features/shell/router.h"

namespace kavru {

QString RouterLinkNavigator::topLocation() const {
    return router_ ? router_->topLocation() : QString();
}

void RouterLinkNavigator::go(const QString& location) {
    if (router_) router_->go(location);
}

void RouterLinkNavigator::push(const QString& location) {
    if (router_) router_->push(location);
}

QCoro::Task<> RouterLinkNavigator::showJoinServer(QString code) {
    if (router_) router_->push(joinLocation(code));
    co_return;
}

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
    AccountRouteScreen(ServiceRegistry& registry, shell::Router& router, const account::AccountScreen& screen,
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

std::vector<shell::RouteScreenEntry> accountRoutes(ServiceRegistry& registry, ThemeController& theme) {
    std::vector<shell::RouteScreenEntry> entries;
    for (account::AccountScreen& screen : account::accountScreens(theme)) {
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

}  // namespace kavru
