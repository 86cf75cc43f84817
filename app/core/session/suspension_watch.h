#pragma once

#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "core/session/account_suspension_store.h"

#include <QCoroTask>

#include <functional>
#include <variant>

namespace kavru {

// Attached once at start-up. When the store changes from none to a
// suspension: stop the socket and leave the voice room and any call (neither
// awaited). On each socket close with the reason "suspended": with the store
// empty, ask the probe (its 403 fills the store through the HTTP client);
// then, when the store holds a suspension, stop the socket.
SubscriptionBag watchAccountSuspension(AccountSuspensionStore& store, std::function<QCoro::Task<>()> leaveRooms,
                                       std::function<QCoro::Task<bool>()> probe,
                                       Stream<std::monostate>& closedAsSuspended,
                                       std::function<QCoro::Task<>()> stopSocket);

// The suspended page's check: when the probe answers and the store still
// holds a suspension, lift it and start the socket again.
QCoro::Task<> recheckSuspension(AccountSuspensionStore& store, std::function<QCoro::Task<bool>()> probe,
                                std::function<QCoro::Task<>()> startSocket);

}  // namespace kavru
