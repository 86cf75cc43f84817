#pragma once

// How a route gets its screen: each feature area registers, per screen
// name of the route table, the QML file that draws it and a factory that
// makes its state holder and facade from what the route has. The router
// makes the screen when the page is shown and closes it when the page goes.
//
//     screens.add({"profile", "qrc:/qt/qml/Kavru/Account/ProfilePage.qml",
//                  [&registry](const RouteContext&) {
//                      return holderScreen<ProfileFacade>(registry.make<ProfileCubit>());
//                  }});
//
// The QML file's root gets `facade` (the screen's facade) and `route` (a
// map: screen, location, params) as initial properties, so it declares
// `required property ProfileFacade facade` and `property var route`.

#include "features/shell/route_table.h"

#include <QObject>
#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kavru::shell {

class Router;

// One screen on the router's stack: the facade its view binds to. The
// router calls close() when the page leaves the stack and destroys the
// screen a loop turn later, after the view has gone.
class RouteScreen {
public:
    virtual ~RouteScreen() = default;
    virtual QObject* facade() = 0;
    virtual void close() {}
    // The QML file that draws this screen when it differs by what the
    // screen shows (a channel's page by its kind); empty for the one its
    // route registered.
    virtual QString qmlFile() const { return {}; }
};

// A screen made of a state holder and the facade that follows it.
template <class Facade, class Holder>
class HolderScreen final : public RouteScreen {
public:
    explicit HolderScreen(std::unique_ptr<Holder> holder)
        : holder_(std::move(holder)), facade_(std::make_unique<Facade>(*holder_)) {}
    ~HolderScreen() override {
        facade_.reset();
        holder_->close();
    }
    QObject* facade() override { return facade_.get(); }
    void close() override { holder_->close(); }
    Holder& holder() { return *holder_; }

private:
    std::unique_ptr<Holder> holder_;
    std::unique_ptr<Facade> facade_;
};

template <class Facade, class Holder>
std::unique_ptr<RouteScreen> holderScreen(std::unique_ptr<Holder> holder) {
    return std::make_unique<HolderScreen<Facade, Holder>>(std::move(holder));
}

// A screen whose facade needs no holder (or owns what it needs).
class FacadeScreen final : public RouteScreen {
public:
    explicit FacadeScreen(std::unique_ptr<QObject> facade) : facade_(std::move(facade)) {}
    QObject* facade() override { return facade_.get(); }

private:
    std::unique_ptr<QObject> facade_;
};

// What a factory is given.
struct RouteContext {
    // The location as asked for (with its query) and its path.
    QString location;
    QString path;
    // Path parameters merged with query parameters (the query wins).
    RouteParams params;
    // The navigation's in-memory extra (empty when the location was opened
    // by itself).
    const std::any& extra;
    Router& router;
};

using RouteFactory = std::function<std::unique_ptr<RouteScreen>(const RouteContext&)>;

struct RouteScreenEntry {
    // A screen name of the route table ("sign-in", "profile", …).
    QString screen;
    // "qrc:/qt/qml/Kavru/<Area>/<Page>.qml".
    QString qmlFile;
    RouteFactory make;
    // For routes that need their extra: whether `extra` is the one the
    // screen reads. Without it, any extra is taken.
    std::function<bool(const std::any& extra)> acceptsExtra = {};
};

// A route's own redirect, asked on every navigation to that route: the
// location to go to instead, or nothing to stay.
using RouteRedirect = std::function<std::optional<QString>(const RouteParams& params)>;

// A second registration of a route's screen name.
class RouteRefused : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The screens registered so far, by screen name: each area adds its own
// from its `register<Area>`, and a second registration of a name is refused
// (RouteRefused), never silently replaces the first. Likewise the routes'
// own redirects.
class RouteScreens {
public:
    void add(RouteScreenEntry entry);
    void add(std::vector<RouteScreenEntry> entries);
    const RouteScreenEntry* find(const QString& screen) const;

    void addRedirect(const QString& screen, RouteRedirect redirect);
    std::optional<QString> redirectOf(const QString& screen, const RouteParams& params) const;

private:
    std::vector<RouteScreenEntry> entries_;
    std::vector<std::pair<QString, RouteRedirect>> redirects_;
};

}  // namespace kavru::shell
