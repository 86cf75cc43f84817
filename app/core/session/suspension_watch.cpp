#include "core/session/suspension_watch.h"

#include "base/async/spawn.h"

#include <memory>

namespace kavru {

namespace {

QCoro::Task<> onSuspendedClose(AccountSuspensionStore* store, std::function<QCoro::Task<bool>()> probe,
                               std::function<QCoro::Task<>()> stopSocket) {
    if (!store->value()) {
        co_await probe();
    }
    if (store->value()) {
        co_await stopSocket();
    }
}

}  // namespace

SubscriptionBag watchAccountSuspension(AccountSuspensionStore& store, std::function<QCoro::Task<>()> leaveRooms,
                                       std::function<QCoro::Task<bool>()> probe,
                                       Stream<std::monostate>& closedAsSuspended,
                                       std::function<QCoro::Task<>()> stopSocket) {
    SubscriptionBag bag;
    auto suspended = std::make_shared<bool>(store.value().has_value());
    bag += store.suspension().changes().listen(
        [suspended, leaveRooms, stopSocket](const std::optional<AccountSuspension>& value) {
            const bool was = *suspended;
            *suspended = value.has_value();
            if (!was && value) {
                spawn(stopSocket(), "socket stop");
                if (leaveRooms) {
                    spawn(leaveRooms(), "leave rooms");
                }
            }
        });
    bag += closedAsSuspended.listen([&store, probe, stopSocket](const std::monostate&) {
        spawn(onSuspendedClose(&store, probe, stopSocket), "suspension check");
    });
    return bag;
}

QCoro::Task<> recheckSuspension(AccountSuspensionStore& store, std::function<QCoro::Task<bool>()> probe,
                                std::function<QCoro::Task<>()> startSocket) {
    if (!store.value()) {
        co_return;
    }
    const bool answered = co_await probe();
    if (answered && store.value()) {
        store.lift();
        co_await startSocket();
    }
}

}  // namespace kavru
