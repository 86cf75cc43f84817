#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace kavru::test {

// Processes queued events until `done` holds; never sleeps. Queued channel
// deliveries need the loop; a bound on the rounds keeps a broken test from
// spinning forever.
inline bool spinUntil(const std::function<bool()>& done, int maxRounds = 10000) {
    for (int i = 0; i < maxRounds; ++i) {
        if (done()) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
    }
    return done();
}

// Processes every event already queued (and those they queue), a few rounds deep.
inline void drainEvents(int rounds = 8) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

namespace detail {
template <typename T>
QCoro::Task<> runInto(QCoro::Task<T>* task, std::optional<T>* result, std::exception_ptr* error, bool* done,
                      QEventLoop* loop) {
    try {
        result->emplace(co_await *task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
}  // namespace detail

// Runs the loop until `task` has finished; returns its result or rethrows
// its failure (QCoro::waitFor does not carry failures).
template <typename T>
T await(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::runInto(&task, &result, &error, &done, &loop);
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

}  // namespace kavru::test
