#pragma once

#include "base/async/completer.h"

#include <QCoroTask>

#include <exception>
#include <utility>

namespace kavru {

// Wraps one started task so that many can await its outcome (a QCoro task
// can hand its value to one awaiter only). Copies share the one task.
template <class T>
class SharedTask {
public:
    explicit SharedTask(QCoro::Task<T> task) { drive(std::move(task), done_); }

    // Resumes with the task's value, or rethrows its failure.
    QCoro::Task<T> wait() const { return done_.future(); }
    bool isDone() const { return done_.isCompleted(); }

private:
    static QCoro::Task<> drive(QCoro::Task<T> task, Completer<T> done) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                done.complete();
            } else {
                done.complete(co_await task);
            }
        } catch (...) {
            done.fail(std::current_exception());
        }
    }

    Completer<T> done_;
};

}  // namespace kavru
