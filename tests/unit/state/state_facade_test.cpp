// The QML bridge pattern in miniature: a Cubit, its facade with a bound
// property and an invokable, as a view would use them.
#include "base/state/state_facade.h"

#include "tests/support/loop_test.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kavru;

namespace {

// Holds the one value the facade exposes, starting from 0, which is also what the property reads
// before the first emit.
struct CounterState {
    int count = 0;
    // Value equality lets the cubit recognise a state equal to the current one; without it the
    // second reset below would raise the signal a fourth time.
    bool operator==(const CounterState&) const = default;
};

class CounterCubit : public Cubit<CounterState> {
public:
    CounterCubit() : Cubit(CounterState{}) {}
    void increment() { emitState(CounterState{state().count + 1}); }
    void reset() { emitState(CounterState{}); }
};

}  // namespace

class CounterFacade : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY stateChanged)
public:
    explicit CounterFacade(CounterCubit& cubit, QObject* parent = nullptr) : StateFacade(parent), cubit_(cubit) {
        // Ties the cubit's emissions to stateChanged. The getter would return fresh values without
        // this line, but no signal would tell a binding to read it again.
        follow(cubit_);
    }
    int count() const { return cubit_.state().count; }
    Q_INVOKABLE void increment() { cubit_.increment(); }
    Q_INVOKABLE void reset() { cubit_.reset(); }

private:
    // Not owned: the cubit has to outlive the facade, which the test gets by declaring it first.
    CounterCubit& cubit_;
};

class StateFacadeTest : public test::LoopTest {};

TEST_F(StateFacadeTest, PropertiesFollowTheStateAndInvokablesReachTheHolder) {
    CounterCubit cubit;
    CounterFacade facade(cubit);
    QSignalSpy changed(&facade, &CounterFacade::stateChanged);

    EXPECT_EQ(facade.property("count").toInt(), 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(&facade, "increment"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&facade, "increment"));
    drain();
    EXPECT_EQ(facade.property("count").toInt(), 2);
    // The counts 1 and 2 raise one signal each; they are not merged, though both wait for the same
    // drain.
    EXPECT_EQ(changed.count(), 2);

    // An equal state raises nothing.
    ASSERT_TRUE(QMetaObject::invokeMethod(&facade, "reset"));
    // The state is already 0 here, so the total is 2 + 1 = 3.
    ASSERT_TRUE(QMetaObject::invokeMethod(&facade, "reset"));
    drain();
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(facade.property("count").toInt(), 0);

    // The property declares its notify signal, so QML bindings update.
    const QMetaObject* meta = facade.metaObject();
    const QMetaProperty property = meta->property(meta->indexOfProperty("count"));
    EXPECT_TRUE(property.hasNotifySignal());
    EXPECT_EQ(property.notifySignal().name(), "stateChanged");
}

#include "state_facade_test.moc"
