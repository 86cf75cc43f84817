#pragma once

// The account screens as routes of the shell's router: each screen's facade
// navigates through the router it was opened on.

#include "features/account/account_module.h"
#include "features/account/account_ports.h"

#include <vector>

namespace kavru {
class ServiceRegistry;
}

namespace kavru::shell {
class Router;
struct RouteScreenEntry;
}  // namespace kavru::shell

namespace kavru::account {

// The account navigator over the shell's router.
class RouterAccountNavigator final : public AccountNavigator {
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

// The route entries of `screens`.
std::vector<shell::RouteScreenEntry> accountRoutes(ServiceRegistry& registry, std::vector<AccountScreen> screens);

}  // namespace kavru::account
