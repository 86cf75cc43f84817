#pragma once

#include "base/async/event_loop.h"
#include "base/time/manual_clock.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace kavru::test {

// Thrown by LoopTest::runTask when a task does not finish within its cap.
class TaskTimedOut : public std::runtime_error {
public:
    TaskTimedOut() : std::runtime_error("the task did not finish within its time cap") {}
};

// A test fixture with an event loop driver and a manual clock.
class LoopTest : public ::testing::Test {
protected:
    // Drives the Qt event loop until `task` finishes; returns its value or
    // rethrows its exception. A task still running after `cap` of wall time
    // fails the test (and throws TaskTimedOut) instead of hanging. The
    // manual clock does not move by itself: advance it before, or from
    // inside, the task.
    template <class T>
    T runTask(QCoro::Task<T> task, std::chrono::milliseconds cap = std::chrono::seconds(20)) {
        using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
        struct Outcome {
            bool done = false;
            std::optional<Value> value;
            std::exception_ptr error;
            QPointer<QEventLoop> loop;
        };
        auto outcome = std::make_shared<Outcome>();
        QEventLoop loop;
        outcome->loop = &loop;
        watch<T, Outcome>(std::move(task), outcome);
        if (!outcome->done) {
            bool timedOut = false;
            QTimer cap_timer;
            cap_timer.setSingleShot(true);
            QObject::connect(&cap_timer, &QTimer::timeout, &loop, [&] {
                timedOut = true;
                loop.quit();
            });
            cap_timer.start(cap);
            loop.exec();
            if (timedOut && !outcome->done) {
                ADD_FAILURE() << "task did not finish within " << cap.count() << " ms";
                throw TaskTimedOut();
            }
        }
        if (outcome->error) {
            std::rethrow_exception(outcome->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*outcome->value);
        }
    }

    // Processes queued events until none remain.
    void drain() { drainEvents(); }

    ManualClock clock;

private:
    template <class T, class Outcome>
    static QCoro::Task<> watch(QCoro::Task<T> task, std::shared_ptr<Outcome> outcome) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                outcome->value.emplace();
            } else {
                outcome->value.emplace(co_await task);
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->done = true;
        if (outcome->loop) {
            outcome->loop->quit();
        }
    }
};

}  // namespace kavru::test
