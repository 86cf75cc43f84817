#include "app/navigation_bridges.h"

#include "core/links/app_links.h"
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

}  // namespace kavru
