#pragma once

// State holders: the C++ side of every screen.
//
//   StateHolder<S>  the base: state(), stream() of new states, emitState(),
//                   close(). States are values; a holder replaces its state
//                   whole (copy-with) and never mutates it in place.
//   Cubit<S>        method-driven: public methods compute the next state and
//                   call emitState().
//   Bloc<S, E>      event-driven: one struct per event, E a std::variant of
//                   them; add(event) queues it, and the handler registered
//                   with on<Event>() runs, one event at a time, in order.
//
// The emitting member is emitState(), not emit(): Qt defines `emit` as an
// empty macro, so a member of that name would silently turn `emit(s);`
// into a statement that does nothing.
//
// Equal states: when S has operator==, a state equal to the current one is
// not emitted again (the views watching it would redraw for nothing). The
// initial state is never emitted on the stream.
//
// Views see a holder through a QObject facade (state_facade.h) and, for
// lists, a KeyedListModel (keyed_list_model.h).

#include "base/async/guarded.h"
#include "base/async/lifetime.h"
#include "base/async/spawn.h"
#include "base/stream/stream.h"

#include <QCoroTask>

#include <concepts>
#include <deque>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kavru {

namespace detail {
void logStateHolderError(const char* what, std::exception_ptr error);

// Whether states of type S compare by value. A std::variant declares its
// operator== whatever its alternatives are, so it is asked alternative by
// alternative (a family of states without equality emits every state).
template <class S>
struct ComparesByValue : std::bool_constant<std::equality_comparable<S>> {};
template <class... Ts>
struct ComparesByValue<std::variant<Ts...>> : std::bool_constant<(ComparesByValue<Ts>::value && ...)> {};
}  // namespace detail

template <class S>
class StateHolder {
public:
    using State = S;

    explicit StateHolder(S initial) : state_(std::move(initial)) {}
    virtual ~StateHolder() { close(); }
    StateHolder(const StateHolder&) = delete;
    StateHolder& operator=(const StateHolder&) = delete;

    const S& state() const { return state_; }

    // Every new state, in order, delivered asynchronously on the listener's
    // loop (see Stream). Nothing after close().
    Stream<S>& stream() { return stream_; }

    // One event when the holder closes: the state it closed in, delivered
    // after every state emitted before close(). A holder destroyed without
    // close() closes in its destructor.
    Stream<S>& closing() { return closing_; }

    // Ends the holder: later emitState() calls are dropped, the streams end.
    // Calls onClose() once.
    void close() {
        if (closed_) return;
        closed_ = true;
        stream_.close();
        closing_.add(state_);
        closing_.close();
        // From the destructor this reaches only the base's empty hook.
        onClose();
    }

    bool isClosed() const { return closed_; }

protected:
    // Makes `next` the state and publishes it, unless the holder is closed
    // or (when S has operator==) `next` equals the current state. Answers
    // whether the state was published.
    bool emitState(S next) {
        if (closed_) return false;
        if constexpr (detail::ComparesByValue<S>::value) {
            if (state_ == next) return false;
        }
        state_ = std::move(next);
        stream_.add(state_);
        return true;
    }

    // Runs once when close() is called before destruction: cancel
    // subscriptions, stop timers. (A holder closed by its destructor has
    // already lost its derived parts; their members clean up themselves.)
    virtual void onClose() {}

private:
    S state_;
    Stream<S> stream_;
    Stream<S> closing_;
    bool closed_ = false;
};

// A method-driven state holder.
template <class S>
class Cubit : public StateHolder<S> {
public:
    using StateHolder<S>::StateHolder;
};

// How a Bloc runs its handlers: one event at a time in order (the default),
// or each event's handler started as it arrives, so that handlers interleave
// at their waits (a handler that waits does not hold up later events).
enum class BlocEvents { oneAtATime, concurrent };

// Thrown by Bloc::add for an event class that has no handler.
class BlocHandlerMissing : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// An event-driven state holder. E is one event struct or a std::variant of
// event structs; each alternative gets exactly one handler through on<>():
//
//     struct Load {};
//     struct Rename { QString name; };
//     using ProfileEvent = std::variant<Load, Rename>;
//
//     class ProfileBloc : public Bloc<ProfileState, ProfileEvent> {
//     public:
//         ProfileBloc() : Bloc(ProfileState{}) {
//             on<Load>([this](const Load&) -> QCoro::Task<> { ... co_await ...; });
//             on<Rename>([this](const Rename& e) { emitState(state().withName(e.name)); });
//         }
//     };
//
// add() queues the event; events are handled one at a time in the order
// they were added (unless the Bloc was made with BlocEvents::concurrent, when
// each handler starts within add() and handlers interleave at their waits): a handler that returns a QCoro::Task<> is awaited before
// the next event starts. A handler that runs without suspending runs
// within add() when nothing else is queued. An exception escaping a handler
// goes to onError() (logged by default) and the next event runs. Events
// added after close() are dropped, and so are events still queued then.
// Asynchronous handlers wait through guarded() wherever they touch the
// holder after the wait, as everywhere (docs/architecture.md).
template <class S, class E>
class Bloc : public StateHolder<S> {
public:
    using Event = E;

    void add(E event) {
        if (this->isClosed()) return;
        if (!handlers_[alternativeIndex(event)])
            throw BlocHandlerMissing("no handler for event alternative " + std::to_string(alternativeIndex(event)));
        if (mode_ == BlocEvents::concurrent) {
            spawn(runAlone(std::move(event)), "Bloc event");
            return;
        }
        queue_.push_back(std::move(event));
        if (!running_) spawn(drain(), "Bloc event");
    }

    // Events queued and not yet finished (the running ones included).
    std::size_t pendingEvents() const { return queue_.size() + (running_ ? 1 : 0) + runningAlone_; }

protected:
    explicit Bloc(S initial, BlocEvents mode = BlocEvents::oneAtATime)
        : StateHolder<S>(std::move(initial)), handlers_(alternativeCount()), mode_(mode) {}

    // Registers the one handler of event class Ev. `handler` takes
    // `const Ev&` and returns void or QCoro::Task<>.
    template <class Ev, class Handler>
    void on(Handler handler) {
        constexpr std::size_t index = indexOf<Ev>();
        if (handlers_[index]) throw std::logic_error("an event class has one handler only");
        handlers_[index] = [handler = std::move(handler)](const E& event) mutable -> QCoro::Task<> {
            const Ev& typed = eventAs<Ev>(event);
            if constexpr (std::is_void_v<std::invoke_result_t<Handler&, const Ev&>>) {
                handler(typed);
                return ready();
            } else {
                return handler(typed);
            }
        };
    }

    // An exception escaped a handler. The default logs it.
    virtual void onError(std::exception_ptr error) { detail::logStateHolderError("Bloc handler", error); }

private:
    template <class T>
    struct IsVariant : std::false_type {};
    template <class... Ts>
    struct IsVariant<std::variant<Ts...>> : std::true_type {};

    static constexpr std::size_t alternativeCount() {
        if constexpr (IsVariant<E>::value)
            return std::variant_size_v<E>;
        else
            return 1;
    }

    template <class Ev, std::size_t I = 0>
    static constexpr std::size_t indexOf() {
        if constexpr (!IsVariant<E>::value) {
            static_assert(std::is_same_v<Ev, E>, "the event class is not an event of this Bloc");
            return 0;
        } else {
            static_assert(I < std::variant_size_v<E>, "the event class is not an alternative of this Bloc's events");
            if constexpr (std::is_same_v<std::variant_alternative_t<I, E>, Ev>)
                return I;
            else
                return indexOf<Ev, I + 1>();
        }
    }

    template <class Ev>
    static const Ev& eventAs(const E& event) {
        if constexpr (IsVariant<E>::value)
            return std::get<Ev>(event);
        else
            return event;
    }

    static std::size_t alternativeIndex(const E& event) {
        if constexpr (IsVariant<E>::value)
            return event.index();
        else
            return 0;
    }

    static QCoro::Task<> ready() { co_return; }

    QCoro::Task<> drain() {
        running_ = true;
        const LifetimeGuard guard = lifetime_.guard();
        while (!queue_.empty() && !this->isClosed()) {
            E event = std::move(queue_.front());
            queue_.pop_front();
            auto handling = guarded(guard, handle(event));
            const Outcome outcome = co_await std::move(handling);
            if (outcome.failure) onError(outcome.failure);
        }
        queue_.clear();
        running_ = false;
    }

    // What a handler threw, if anything (a task cannot answer an
    // exception_ptr itself: it keeps its own failure in one).
    struct Outcome {
        std::exception_ptr failure;
    };

    // Runs the handler of `event`. It touches `this` only before its first wait.
    QCoro::Task<Outcome> handle(const E& event) {
        // A copy of the handler lives in this frame while it runs: a
        // coroutine lambda reads its captures from its closure object.
        auto handler = handlers_[alternativeIndex(event)];
        std::exception_ptr failure;
        try {
            co_await handler(event);
        } catch (...) {
            failure = std::current_exception();
        }
        co_return Outcome{failure};
    }

    // One event of a concurrent Bloc, started at once.
    QCoro::Task<> runAlone(E event) {
        const LifetimeGuard guard = lifetime_.guard();
        ++runningAlone_;
        auto handling = guarded(guard, handle(event));
        const Outcome outcome = co_await std::move(handling);
        --runningAlone_;
        if (outcome.failure) onError(outcome.failure);
    }

    std::vector<std::function<QCoro::Task<>(const E&)>> handlers_;
    std::deque<E> queue_;
    bool running_ = false;
    BlocEvents mode_ = BlocEvents::oneAtATime;
    std::size_t runningAlone_ = 0;
    Lifetime lifetime_;
};

}  // namespace kavru
