#pragma once

// The router as the links area and the account screens see it. The session
// controller (and with it the held links) is made before the router, which
// is made last, so the links' navigator is bound to the router once it
// exists; until then there is nothing to open a link on, and nothing is.

#include "core/links/app_link_door.h"
#include "features/account/account_ports.h"

#include <QPointer>

#include <vector>

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::shell {
class Router;
struct RouteScreenEntry;
}  // namespace kavru::shell

namespace kavru {

class RouterLinkNavigator final : public LinkNavigator {
public:
    void attach(shell::Router& router) { router_ = &router; }

    QString topLocation() const override;
    void go(const QString& location) override;
    void push(const QString& location) override;
    // No join-server surface exists yet: the join route is pushed and the
    // surface counts as closed at once.
    QCoro::Task<> showJoinServer(QString code) override;

private:
    shell::Router* router_ = nullptr;
};

class RouterAccountNavigator final : public account::AccountNavigator {
public:
    explicit RouterAccountNavigator(shell::Router& router) : router_(router) {}

    void go(const QString& location, std::any extra = {}) override;
    void push(const QString& location, std::any extra = {}) override;
    void replace(const QString& location, std::any extra = {}) override;
    void pop() override;
    bool canPop() const override;
    void watchStack(QObject* context, std::function<void()> changed) override;

private:
    shell::Router& router_;
};

// The account screens as routes; their facades navigate through the router
// they were opened on.
std::vector<shell::RouteScreenEntry> accountRoutes(ServiceRegistry& registry, ThemeController& theme);

}  // namespace kavru
