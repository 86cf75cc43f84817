#pragma once

#include "base/async/completer.h"
#include "base/async/guarded.h"

#include <QCoroTask>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kavru {

// Runs operations one at a time in the order they were enqueued. A failed
// operation rethrows to its own caller and does not hold up the next one.
// Operations still waiting for their turn when the chain is destroyed never
// start (their owner is usually gone with it): their callers get OwnerGone.
// Use on one loop thread.
class SerialChain {
public:
    SerialChain() = default;
    SerialChain(const SerialChain&) = delete;
    SerialChain& operator=(const SerialChain&) = delete;
    ~SerialChain() { state_->closed = true; }

    template <class T>
    QCoro::Task<T> enqueue(std::function<QCoro::Task<T>()> op) {
        auto state = state_;
        Completer<void> mine;
        std::optional<Completer<void>> previous = std::exchange(state->tail, mine);
        ++state->pending;
        return run<T>(std::move(state), std::move(previous), std::move(mine), std::move(op));
    }

    // The same for any callable returning a QCoro::Task.
    template <class F, class R = std::invoke_result_t<F&>>
    R enqueue(F&& op) {
        return enqueue<typename R::value_type>(std::function<R()>(std::forward<F>(op)));
    }

    // Operations enqueued and not yet finished (the running one included).
    std::size_t pending() const { return state_->pending; }

private:
    struct State {
        std::optional<Completer<void>> tail;
        std::size_t pending = 0;
        bool closed = false;
    };

    template <class T>
    static QCoro::Task<T> run(std::shared_ptr<State> state, std::optional<Completer<void>> previous,
                              Completer<void> mine, std::function<QCoro::Task<T>()> op) {
        if (previous) {
            co_await previous->future();  // never fails: every step completes its marker
            previous.reset();
        }
        struct Finish {
            State& state;
            Completer<void>& mine;
            ~Finish() {
                --state.pending;
                mine.complete();
            }
        };
        Finish finish{*state, mine};
        if (state->closed) throw OwnerGone();
        if constexpr (std::is_void_v<T>) {
            co_await op();
        } else {
            co_return co_await op();
        }
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kavru
