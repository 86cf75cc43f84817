/*
 * Connects the call screens and the call strip to the shell's router. Each class passes the
 * router's change signal on as a stream of top locations and turns its own requests into pushes
 * and pops.
 */
#include "features/calls/call_routes.h"

#include "features/shell/router.h"

namespace kavru::calls {

RouterCallScreenPlace::RouterCallScreenPlace(shell::Router& router, QString location)
    : router_(router), location_(std::move(location)) {
    changes_ =
        QObject::connect(&router_, &shell::Router::changed, [this] { routeChanges_.add(router_.topLocation()); });
}

RouterCallScreenPlace::~RouterCallScreenPlace() {
    // The connection has no context object, so Qt would not drop it when this object dies. Its
    // lambda uses `this`, so it is cut before the stream closes.
    QObject::disconnect(changes_);
    routeChanges_.close();
}

bool RouterCallScreenPlace::onTop() const {
    return router_.topLocation() == location_;
}

void RouterCallScreenPlace::leave() {
    if (!router_.pop()) router_.go(QStringLiteral("/home"));
}

void RouterCallScreenPlace::replaceWithActive() {
    // The router has no replace: the top screen goes, the new one comes.
    router_.pop();
    router_.push(QString::fromLatin1(kActiveCallLocation));
}

RouterCallStripRoutes::RouterCallStripRoutes(shell::Router& router) : router_(router) {
    changes_ =
        QObject::connect(&router_, &shell::Router::changed, [this] { routeChanges_.add(router_.topLocation()); });
}

RouterCallStripRoutes::~RouterCallStripRoutes() {
    QObject::disconnect(changes_);
    routeChanges_.close();
}

QString RouterCallStripRoutes::topLocation() const {
    return router_.topLocation();
}

void RouterCallStripRoutes::openActiveCall() {
    router_.push(QString::fromLatin1(kActiveCallLocation));
}

}  // namespace kavru::calls
