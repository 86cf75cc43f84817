#pragma once

#include "base/async/completer.h"
#include "base/state/state_holder.h"
#include "base/stream/subscription.h"

#include <QCoroTask>

#include <functional>
#include <utility>

namespace kavru {

// Adds `event` to `holder` and completes with the first new state that
// passes `settled`. If the holder closes before one comes, completes with
// the state it closed in. There is no time limit. (Pull-to-refresh of the
// server list, a server's members and its channels.)
template <class S, class E>
QCoro::Task<S> refreshUntilSettled(Bloc<S, E>& holder, E event, std::function<bool(const S&)> settled) {
    if (holder.isClosed()) co_return holder.state();

    Completer<S> done;
    // Listen first, then add: no state of this refresh can be missed.
    Subscription states = holder.stream().listen([done, settled = std::move(settled)](const S& state) mutable {
        if (settled(state)) done.complete(state);
    });
    // The closing event carries the final state: the holder itself may be
    // gone by the time it is delivered.
    Subscription closing = holder.closing().listen([done](const S& finalState) mutable { done.complete(finalState); });
    holder.add(std::move(event));
    co_return co_await done.future();
}

}  // namespace kavru
