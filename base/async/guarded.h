#pragma once

// Awaiting on behalf of an owner that may be destroyed during the wait:
//
//   auto intake = guarded(lifetime_.guard(), ports_.intake(message));
//   const auto plan = co_await std::move(intake);
//
// gives the awaited value while the owner lives. When the owner went away
// meanwhile, the coroutine ends right there by throwing OwnerGone (whatever
// the awaited task gave), so nothing after the wait touches `this`. spawn()
// ends such a task quietly; a caller awaiting it sees OwnerGone.

#include "base/async/lifetime.h"

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace kavru {

class OwnerGone : public std::exception {
public:
    const char* what() const noexcept override { return "the owner of the task is gone"; }
};

template <class T>
QCoro::Task<T> guarded(LifetimeGuard guard, QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        if (!guard.alive()) throw OwnerGone();
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        if (!guard.alive()) throw OwnerGone();
        if (error) std::rethrow_exception(error);
        co_return std::move(*value);
    }
}

// The same on behalf of the owner holding `owner` (its guard taken now).
template <class T>
QCoro::Task<T> guarded(const Lifetime& owner, QCoro::Task<T> task) {
    return guarded(owner.guard(), std::move(task));
}

}  // namespace kavru
