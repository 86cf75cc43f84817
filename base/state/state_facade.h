#pragma once

// The QML side of a state holder.
//
// QML never sees a StateHolder directly. A screen's facade is a QObject that
// follows its holder and exposes:
//   - a Q_PROPERTY for every value a view binds to, all with
//     NOTIFY stateChanged (raised once per new state);
//   - a Q_INVOKABLE for every event or method a view triggers;
//   - KeyedListModel properties for long lists.
//
//     class CounterFacade : public StateFacade {
//         Q_OBJECT
//         Q_PROPERTY(int count READ count NOTIFY stateChanged)
//     public:
//         explicit CounterFacade(CounterCubit& cubit, QObject* parent = nullptr)
//             : StateFacade(parent), cubit_(cubit) { follow(cubit_); }
//         int count() const { return cubit_.state().count; }
//         Q_INVOKABLE void increment() { cubit_.increment(); }
//     private:
//         CounterCubit& cubit_;
//     };
//
// The facade holds no logic: it reads the holder's current state and passes
// calls through. It must not outlive the holder it follows, or must stop
// following it (stopFollowing()) first.

#include "base/state/state_holder.h"
#include "base/stream/subscription.h"

#include <QObject>

#include <functional>

namespace kavru {

class StateFacade : public QObject {
    Q_OBJECT
public:
    explicit StateFacade(QObject* parent = nullptr) : QObject(parent) {}

signals:
    // A followed holder published a new state: every bound property may
    // have a new value.
    void stateChanged();

protected:
    // Raises stateChanged() for every new state of `holder`, and calls
    // `onState` first when given (e.g. to feed a list model).
    template <class S>
    void follow(StateHolder<S>& holder, std::function<void(const S&)> onState = {}) {
        subscriptions_ += holder.stream().listen([this, onState = std::move(onState)](const S& state) {
            if (onState) onState(state);
            emit stateChanged();
        });
    }

    void stopFollowing() { subscriptions_.cancelAll(); }

private:
    SubscriptionBag subscriptions_;
};

}  // namespace kavru
