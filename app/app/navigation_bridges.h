#pragma once

// The router as the links area sees it. The session
// controller (and with it the held links) is made before the router, which
// is made last, so the links' navigator is bound to the router once it
// exists; until then there is nothing to open a link on, and nothing is.

#include "core/links/app_link_door.h"

#include <QPointer>

namespace kavru::shell {
class Router;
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

}  // namespace kavru
