#pragma once

#include "base/async/completer.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kavru {

// One operation in flight at a time, shared by everyone who asks while it
// runs: they all get its value or its failure. Asking after it finished
// starts a new one. Use on one loop thread.
template <class T>
class SingleFlight {
public:
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> op) {
        std::optional<Completer<T>> mine;
        if (state_->current) {
            mine = *state_->current;
        } else {
            mine = Completer<T>();
            state_->current = *mine;
            drive(state_, *mine, std::move(op));
        }
        return mine->future();
    }

    bool inFlight() const { return state_->current.has_value(); }

private:
    struct State {
        std::optional<Completer<T>> current;
    };

    static QCoro::Task<> drive(std::shared_ptr<State> state, Completer<T> done, std::function<QCoro::Task<T>()> op) {
        std::exception_ptr error;
        std::optional<typename Completer<T>::Value> value;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await op();
                value.emplace();
            } else {
                value.emplace(co_await op());
            }
        } catch (...) {
            error = std::current_exception();
        }
        // Clear first, so an awaiter that asks again starts a fresh operation.
        if (state->current && *state->current == done) {
            state->current.reset();
        }
        if (error) {
            done.fail(error);
        } else if constexpr (std::is_void_v<T>) {
            done.complete();
        } else {
            done.complete(std::move(*value));
        }
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kavru
