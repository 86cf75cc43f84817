#pragma once

// guarded() for awaitables that are not tasks (a QFuture, a pending D-Bus
// call), awaited the same way:
//
//   QFuture<bool> copying = QtConcurrent::run(...);
//   const bool made = co_await guarded(guard, std::move(copying));
//
// A pending D-Bus call is handed as it is: the copy shares the call, and its
// reply is read from the original afterwards.

#include "base/async/guarded.h"

#include <QCoroTask>

#include <type_traits>
#include <utility>

namespace kavru {

namespace detail {

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<QCoro::Task<T>> : std::true_type {};

template <class Awaitable>
using AwaitedType = typename QCoro::detail::awaitable_return_type<
    decltype(std::declval<QCoro::detail::TaskPromiseBase&>().await_transform(std::declval<Awaitable&>()))>::type;

template <class Awaitable>
QCoro::Task<AwaitedType<Awaitable>> awaitedAsTask(Awaitable awaitable) {
    co_return co_await awaitable;
}

}  // namespace detail

// Any other awaitable (a QFuture, a pending D-Bus call): awaited the same way.
template <class Awaitable>
requires(!detail::IsTask<std::decay_t<Awaitable>>::value) auto guarded(LifetimeGuard guard, Awaitable awaitable) {
    return guarded(std::move(guard), detail::awaitedAsTask(std::move(awaitable)));
}

}  // namespace kavru
