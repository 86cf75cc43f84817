#pragma once

#include "base/async/event_loop.h"

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

namespace kavru {

// Every copy of a Completer went away before it was completed; the awaiters
// get this instead of waiting forever.
class CompleterAbandoned : public std::logic_error {
public:
    CompleterAbandoned() : std::logic_error("the operation was dropped before it finished") {}
};

namespace detail {

template <class T>
struct CompletionState {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    bool completed() const { return value.has_value() || error != nullptr; }

    // Resumes every awaiter, in the order they came (see resumeInOrder).
    static void resumeAll(const std::shared_ptr<CompletionState>& self) {
        auto keep = self;
        auto waiters = std::move(self->waiters);
        self->waiters.clear();
        resumeInOrder(std::move(waiters));
    }

    struct Awaiter {
        explicit Awaiter(std::shared_ptr<CompletionState> s) : state(std::move(s)) {}
        std::shared_ptr<CompletionState> state;
        bool await_ready() const noexcept { return state->completed(); }
        void await_suspend(std::coroutine_handle<> waiting) { state->waiters.push_back(waiting); }
        T await_resume() const {
            if (state->error) {
                std::rethrow_exception(state->error);
            }
            if constexpr (!std::is_void_v<T>) {
                return *state->value;
            }
        }
    };
};

}  // namespace detail

// One result, many awaiters. Copies share the one result. complete() and
// fail() resume the awaiters synchronously, in the order they started
// waiting; only the first completion counts. Only when completions nest more
// than 32 deep (a long chain of steps each completing the next) are the deeper
// awaiters resumed by the outermost complete() instead, so the stack stays flat. When the last copy goes away
// uncompleted, the awaiters get CompleterAbandoned on a later loop turn.
// Single-threaded: complete it on the loop that awaits it.
template <class T>
class Completer {
    using State = detail::CompletionState<T>;

public:
    using Value = typename State::Value;

    Completer() : owner_(std::make_shared<Owner>()) {}

    bool complete(Value value) requires(!std::is_void_v<T>) {
        auto state = owner_->state;
        if (state->completed()) {
            return false;
        }
        state->value.emplace(std::move(value));
        State::resumeAll(state);
        return true;
    }

    bool complete() requires std::is_void_v<T> {
        auto state = owner_->state;
        if (state->completed()) {
            return false;
        }
        state->value.emplace();
        State::resumeAll(state);
        return true;
    }

    bool fail(std::exception_ptr error) {
        auto state = owner_->state;
        if (state->completed() || !error) {
            return false;
        }
        state->error = std::move(error);
        State::resumeAll(state);
        return true;
    }

    bool isCompleted() const { return owner_->state->completed(); }

    // A task that resumes once this completes: the value, or the failure rethrown.
    QCoro::Task<T> future() const { return wait(owner_->state); }

    friend bool operator==(const Completer& a, const Completer& b) { return a.owner_ == b.owner_; }

private:
    struct Owner {
        std::shared_ptr<State> state = std::make_shared<State>();
        Owner() = default;
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;
        ~Owner() {
            if (state->completed() || state->waiters.empty()) {
                return;
            }
            state->error = std::make_exception_ptr(CompleterAbandoned());
            // Not from inside the destructor of whoever held the last copy.
            postToThisThread([state = state] { State::resumeAll(state); });
        }
    };

    static QCoro::Task<T> wait(std::shared_ptr<State> state) {
        // A named awaiter: GCC 12 destroys a brace-initialised temporary
        // awaiter twice.
        typename State::Awaiter awaiter(std::move(state));
        if constexpr (std::is_void_v<T>) {
            co_await awaiter;
        } else {
            co_return co_await awaiter;
        }
    }

    std::shared_ptr<Owner> owner_;
};

}  // namespace kavru
