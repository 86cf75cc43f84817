// The one serial thread that pipeline and device work runs on: jobs run
// one at a time in the order they were given, and their results reach the
// awaiting thread's event loop afterwards, never synchronously.
#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace kavru::media_room {

class MediaThread {
public:
    // Awaiters resume on the thread that makes the media thread.
    MediaThread();
    // Runs the jobs already given, then ends the thread. Awaiters still
    // waiting then are never resumed.
    ~MediaThread();
    MediaThread(const MediaThread&) = delete;
    MediaThread& operator=(const MediaThread&) = delete;

    // Runs `work` there; its exception, whatever its type, is rethrown to
    // the awaiter.
    template <class R>
    QCoro::Task<R> run(std::function<R()> work) {
        Job<R> job{this, std::move(work)};
        R result = co_await job;
        co_return result;
    }
    // Runs `work` there without waiting for it.
    void post(std::function<void()> work);
    // Runs `work` there and waits until it ran (at once when called there).
    void runBlocking(std::function<void()> work);

private:
    template <class R>
    struct Job {
        MediaThread* thread;
        std::function<R()> work;
        std::optional<R> value;
        std::exception_ptr failure;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) {
            thread->post([this, waiting, home = thread->home_] {
                try {
                    value.emplace(work());
                } catch (...) {
                    failure = std::current_exception();
                }
                QMetaObject::invokeMethod(
                    home, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
            });
        }
        R await_resume() {
            if (failure) std::rethrow_exception(failure);
            return std::move(*value);
        }
    };

    QThread thread_;
    QObject* worker_ = nullptr;  // lives on thread_
    QObject* home_ = nullptr;    // lives on the making thread
};

}  // namespace kavru::media_room
