#pragma once

#include "base/async/completer.h"
#include "base/stream/stream.h"

#include <QCoroTask>

#include <functional>
#include <utility>

namespace kavru {

// A value with a change stream: set() publishes on changes() only when the
// new value differs from the current one. Use on one loop thread.
template <class T>
class Observable {
public:
    explicit Observable(T initial = T{}) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& value() const { return value_; }

    void set(T next) {
        if (value_ == next) {
            return;
        }
        value_ = std::move(next);
        changes_.add(value_);
    }

    Stream<T>& changes() { return changes_; }

    // The current value if it matches, else the first later value that does.
    QCoro::Task<T> firstWhere(std::function<bool(const T&)> predicate) {
        if (predicate(value_)) {
            Completer<T> now;
            now.complete(value_);
            return now.future();
        }
        return waitFor(changes_, std::move(predicate));
    }

private:
    static QCoro::Task<T> waitFor(Stream<T>& changes, std::function<bool(const T&)> predicate) {
        Completer<T> found;
        Subscription subscription = changes.listen([found, predicate](const T& value) mutable {
            if (predicate(value)) {
                found.complete(value);
            }
        });
        T value = co_await found.future();
        co_return value;
    }

    T value_;
    Stream<T> changes_;
};

}  // namespace kavru
