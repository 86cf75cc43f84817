#include "core/auth/pending_links.h"

#include "base/async/spawn.h"
#include "core/auth/link_codes.h"

namespace kavru::auth {

void PendingInvite::open(const QString& code) {
    const QString normal = normalizeServerInviteCode(code).value_or(code);
    if (showing_ == normal) return;
    if (navigator_.topLocation() == joinServerLocation(normal)) return;
    showing_ = normal;
    navigator_.go(QStringLiteral("/servers"));
    spawn(show(normal), "join-server surface");
}

QCoro::Task<> PendingInvite::show(QString code) {
    const LifetimeGuard guard = lifetime_.guard();
    std::exception_ptr failure;
    try {
        auto showing = navigator_.showJoinServer(code);
        co_await std::move(showing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.alive()) co_return;
    if (showing_ == code) showing_.reset();
    if (failure) std::rethrow_exception(failure);
}

void PendingAddLink::open(const QString& botName) {
    const QString location = addLinkLocation(botName);
    if (navigator_.topLocation() == location) return;
    navigator_.go(QStringLiteral("/home"));
    navigator_.pushSoon(location);
}

}  // namespace kavru::auth
