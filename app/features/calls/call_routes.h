#pragma once

// The call screens' places on the shell's router: a call screen's own route
// (known by its location) and the strip's view of the routes.

#include "features/calls/call_screen_ports.h"

#include <QMetaObject>
#include <QString>

namespace kavru::shell {
class Router;
}  // namespace kavru::shell

namespace kavru::calls {

inline constexpr char kActiveCallLocation[] = "/calls/active";

class RouterCallScreenPlace final : public CallScreenPlace {
public:
    RouterCallScreenPlace(shell::Router& router, QString location);
    ~RouterCallScreenPlace() override;
    bool onTop() const override;
    void leave() override;
    void replaceWithActive() override;
    Stream<QString>& routeChanges() override { return routeChanges_; }

private:
    shell::Router& router_;
    const QString location_;
    Stream<QString> routeChanges_;
    QMetaObject::Connection changes_;
};

class RouterCallStripRoutes final : public CallStripRoutes {
public:
    explicit RouterCallStripRoutes(shell::Router& router);
    ~RouterCallStripRoutes() override;
    QString topLocation() const override;
    void openActiveCall() override;
    Stream<QString>& routeChanges() override { return routeChanges_; }

private:
    shell::Router& router_;
    Stream<QString> routeChanges_;
    QMetaObject::Connection changes_;
};

}  // namespace kavru::calls
