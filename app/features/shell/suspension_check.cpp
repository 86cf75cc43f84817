/*
 * Supplies recheckSuspension with the store, a probe of the account and a way to start the socket.
 */
#include "features/shell/suspension_check.h"

#include "core/session/suspension_watch.h"

namespace kavru::shell {

QCoro::Task<> ServiceSuspensionCheck::recheck() {
    // Both callbacks capture this, so the object must outlive the running task.
    std::function<QCoro::Task<bool>()> probe = [this] { return api_.probe(); };
    std::function<QCoro::Task<>()> startSocket = [this] { return socket_.start(); };
    auto checking = recheckSuspension(store_, std::move(probe), std::move(startSocket));
    co_await std::move(checking);
}

}  // namespace kavru::shell
