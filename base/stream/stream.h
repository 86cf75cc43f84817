#pragma once

#include "base/async/event_loop.h"
#include "base/async/spawn.h"
#include "base/stream/subscription.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace kavru {

// A broadcast stream. Every listener receives every event added after it
// started listening, in order, asynchronously: delivery is queued on the
// event loop of the thread that called listen(), so it always happens after
// add() has returned. A cancelled or destroyed Subscription receives nothing
// more, even events already queued for it. An exception thrown by a listener
// is logged and does not stop later deliveries.
//
// Cost: add() appends to a small queue per listener; a listener's queue is
// drained by one queued call per loop turn, however many events it holds.
// Small trivially copyable events are copied per listener; others are shared
// between listeners (one allocation per event).
template <class T>
class Stream {
public:
    using Listener = std::function<void(const T&)>;

    Stream() = default;
    ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Publishes one event to every current listener. Ignored after close().
    // May be called from any thread.
    void add(T event) { core_->add(std::move(event)); }

    Subscription listen(Listener listener) { return core_->listen(std::move(listener)); }

    // Ends the stream: later add() calls are ignored; events already added are
    // still delivered.
    void close() { core_->close(); }
    bool isClosed() const { return core_->isClosed(); }
    std::size_t listenerCount() const { return core_->listenerCount(); }

private:
    static constexpr bool byValue = std::is_trivially_copyable_v<T> && sizeof(T) <= 32;
    using Payload = std::conditional_t<byValue, T, std::shared_ptr<const T>>;

    static const T& deref(const Payload& p) {
        if constexpr (byValue) {
            return p;
        } else {
            return *p;
        }
    }

    class Core;

    class Sink final : public detail::SubscriptionTarget, public std::enable_shared_from_this<Sink> {
    public:
        Sink(Listener fn, std::weak_ptr<Core> core)
            : fn_(std::move(fn)), core_(std::move(core)), context_(detail::threadContext()) {}

        void push(const Payload& payload) {
            QObject* context = nullptr;
            {
                std::lock_guard lock(mutex_);
                if (cancelled_.load(std::memory_order_relaxed)) {
                    return;
                }
                queue_.push_back(payload);
                if (scheduled_) {
                    return;
                }
                context = context_.data();
                if (!context) {
                    queue_.clear();  // the listener's thread has ended
                    return;
                }
                scheduled_ = true;
            }
            QMetaObject::invokeMethod(
                context, [self = this->shared_from_this()] { self->drain(); }, Qt::QueuedConnection);
        }

        void cancel() noexcept override {
            cancelled_.store(true, std::memory_order_release);
            {
                std::lock_guard lock(mutex_);
                queue_.clear();
            }
            if (auto core = core_.lock()) {
                core->remove(this);
            }
        }

        bool active() const noexcept override { return !cancelled_.load(std::memory_order_acquire); }

    private:
        // Runs on the listener's thread. One event at a time, so a listener that
        // cancels itself (or another) mid-batch stops at once.
        void drain() {
            for (;;) {
                std::optional<Payload> payload;
                {
                    std::lock_guard lock(mutex_);
                    if (queue_.empty() || cancelled_.load(std::memory_order_relaxed)) {
                        scheduled_ = false;
                        return;
                    }
                    payload.emplace(std::move(queue_.front()));
                    queue_.pop_front();
                }
                try {
                    fn_(deref(*payload));
                } catch (...) {
                    // Nothing may escape into the event loop; the next event still comes.
                    detail::logEscapedException("stream listener");
                }
            }
        }

        Listener fn_;
        std::weak_ptr<Core> core_;
        QPointer<QObject> context_;
        std::mutex mutex_;
        std::deque<Payload> queue_;
        bool scheduled_ = false;
        std::atomic<bool> cancelled_{false};
    };

    using SinkList = std::vector<std::shared_ptr<Sink>>;

    class Core final : public std::enable_shared_from_this<Core> {
    public:
        void add(T event) {
            std::shared_ptr<const SinkList> sinks;
            {
                std::lock_guard lock(mutex_);
                if (closed_ || sinks_->empty()) {
                    return;
                }
                sinks = sinks_;
            }
            const Payload payload = [&] {
                if constexpr (byValue) {
                    return std::move(event);
                } else {
                    return std::make_shared<const T>(std::move(event));
                }
            }();
            for (const auto& sink : *sinks) {
                sink->push(payload);
            }
        }

        Subscription listen(Listener fn) {
            auto sink = std::make_shared<Sink>(std::move(fn), this->weak_from_this());
            std::lock_guard lock(mutex_);
            auto next = std::make_shared<SinkList>(*sinks_);
            next->push_back(sink);
            sinks_ = std::move(next);
            return Subscription(std::move(sink));
        }

        void remove(const Sink* sink) {
            std::lock_guard lock(mutex_);
            auto next = std::make_shared<SinkList>();
            next->reserve(sinks_->size());
            for (const auto& s : *sinks_) {
                if (s.get() != sink) {
                    next->push_back(s);
                }
            }
            sinks_ = std::move(next);
        }

        void close() {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        bool isClosed() const {
            std::lock_guard lock(mutex_);
            return closed_;
        }
        std::size_t listenerCount() const {
            std::lock_guard lock(mutex_);
            return sinks_->size();
        }

    private:
        mutable std::mutex mutex_;
        std::shared_ptr<const SinkList> sinks_ = std::make_shared<const SinkList>();
        bool closed_ = false;
    };

    std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

}  // namespace kavru
