/*
 * Checks when a holder emits a state, how that state reaches listeners, and what closing or
 * destroying the holder does to work still waiting. A Cubit is driven by direct calls, while a
 * Bloc takes events through add and runs the handler registered for their type. A new state can be
 * read from the holder at once, but stream listeners hear of it after drain has run the event
 * loop. Handlers that wait on a Completer let a test stop a bloc in the middle of an event. Their
 * journal lives outside the bloc, so it can still be read once the bloc is gone.
 */
#include "base/state/state_holder.h"

#include "base/async/completer.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QString>

#include <stdexcept>
#include <variant>
#include <vector>

using namespace kavru;

namespace {

struct Counter {
    int value = 0;
    bool operator==(const Counter&) const = default;
};

// A state without value equality, like form states.
struct Form {
    QString text;
};

class HeldCounterCubit : public Cubit<Counter> {
public:
    HeldCounterCubit() : Cubit(Counter{}) {}
    // Passes on emitState's answer, which is false once the holder is closed.
    bool set(int v) { return emitState(Counter{v}); }
    // Counts runs of the hook, so a test can tell that a second close does not run it again.
    int closeHooks = 0;

protected:
    void onClose() override { ++closeHooks; }
};

class FormCubit : public Cubit<Form> {
public:
    FormCubit() : Cubit(Form{}) {}
    bool set(const QString& text) { return emitState(Form{text}); }
};

class StateHolderTest : public test::LoopTest {};

}  // namespace

TEST_F(StateHolderTest, EqualStatesAreNotEmittedAgain) {
    struct Case {
        const char* what;
        // Must not be empty, as the final state is compared with its last element.
        std::vector<int> emitted;
        // Each value is compared with the current state, not with all earlier ones: 1, 1, 2, 2, 1
        // delivers 1, 2, 1.
        std::vector<int> delivered;
    };
    const std::vector<Case> cases = {
        {"initial state again", {0}, {}},
        {"repeats collapse", {1, 1, 2, 2, 1}, {1, 2, 1}},
        {"all different", {3, 2, 1}, {3, 2, 1}},
        {"back to initial", {5, 0}, {5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new cubit for each case, so each sequence starts from 0; that is why {0} delivers
        // nothing and {5, 0} delivers both.
        HeldCounterCubit cubit;
        std::vector<int> seen;
        // Listening does not replay the current state, or the first case would see a 0.
        Subscription s = cubit.stream().listen([&](const Counter& state) { seen.push_back(state.value); });
        for (int v : c.emitted) cubit.set(v);
        EXPECT_TRUE(seen.empty()) << "delivery is asynchronous";
        drain();
        EXPECT_EQ(seen, c.delivered);
        EXPECT_EQ(cubit.state().value, c.emitted.back());
    }
}

TEST_F(StateHolderTest, StatesWithoutEqualityAreAlwaysEmitted) {
    FormCubit cubit;
    int seen = 0;
    Subscription s = cubit.stream().listen([&](const Form&) { ++seen; });
    EXPECT_TRUE(cubit.set("a"));
    EXPECT_TRUE(cubit.set("a"));
    drain();
    EXPECT_EQ(seen, 2);
}

TEST_F(StateHolderTest, EmitAfterCloseIsDropped) {
    HeldCounterCubit cubit;
    std::vector<int> seen;
    std::vector<int> closedWith;
    Subscription s = cubit.stream().listen([&](const Counter& state) { seen.push_back(state.value); });
    // Closing has a stream of its own, which carries the last state.
    Subscription c = cubit.closing().listen([&](const Counter& state) { closedWith.push_back(state.value); });
    cubit.set(1);
    cubit.close();
    EXPECT_TRUE(cubit.isClosed());
    EXPECT_FALSE(cubit.set(2));
    EXPECT_EQ(cubit.state().value, 1);
    // The second close changes nothing: one closing event and one hook call remain.
    cubit.close();
    drain();
    // The state emitted before close still arrives, then the closing event.
    EXPECT_EQ(seen, std::vector<int>{1});
    EXPECT_EQ(closedWith, std::vector<int>{1});
    EXPECT_EQ(cubit.closeHooks, 1);
}

TEST_F(StateHolderTest, DestroyedHolderClosesWithItsLastState) {
    std::vector<int> closedWith;
    // Declared outside the block so that the subscription outlives the cubit and can still receive
    // the closing event drained later.
    Subscription c;
    {
        HeldCounterCubit cubit;
        c = cubit.closing().listen([&](const Counter& state) { closedWith.push_back(state.value); });
        cubit.set(4);
    }
    drain();
    EXPECT_EQ(closedWith, std::vector<int>{4});
}

namespace {

struct Load {
    int value;
};
struct Fail {};
// The gate decides when the handler goes on. Completing the test's own Completer wakes the handler
// that holds a copy, so copies share one completion.
struct Slow {
    Completer<void> gate;
    int value;
};
using CountEvent = std::variant<Load, Fail, Slow>;

class CountBloc : public Bloc<Counter, CountEvent> {
public:
    // The journal is kept by reference and must outlive the bloc.
    explicit CountBloc(std::vector<QString>& journal, BlocEvents mode = BlocEvents::oneAtATime)
        : Bloc(Counter{}, mode), journal_(journal) {
        on<Load>([this](const Load& e) {
            journal_.push_back("load " + QString::number(e.value));
            emitState(Counter{e.value});
        });
        // The exception does not reach the caller of add; it arrives in onError and the next event
        // is handled.
        on<Fail>([](const Fail&) { throw std::runtime_error("refused"); });
        on<Slow>([this](const Slow& e) -> QCoro::Task<> {
            // Taken before the first wait, while the bloc surely exists. It lives in the
            // coroutine's frame, so it can be asked after the bloc is gone.
            const LifetimeGuard guard = lifetime_.guard();
            // The handler gets the event by reference, and a coroutine does not prolong the life
            // of what a reference names, so gate and value are copied before waiting.
            const Completer<void> gate = e.gate;
            const int value = e.value;
            journal_.push_back("slow start " + QString::number(value));
            co_await gate.future();
            // Nothing reached through this, journal_ included, may be touched before this check.
            if (!guard.alive()) co_return;
            journal_.push_back("slow end " + QString::number(value));
            emitState(Counter{value});
        });
    }
    ~CountBloc() override = default;

    std::vector<QString> errors;

protected:
    void onError(std::exception_ptr error) override {
        try {
            // Rethrowing is the way to get at the message inside an exception_ptr.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors.push_back(QString::fromUtf8(e.what()));
        }
    }

private:
    std::vector<QString>& journal_;
    // Guards taken from it report dead once the bloc is destroyed.
    Lifetime lifetime_;
};

// Part of the bloc's variant, so add accepts the type, yet it has no handler registered.
struct OnlyEvent {};
class PartialBloc : public Bloc<Counter, std::variant<Load, OnlyEvent>> {
public:
    PartialBloc() : Bloc(Counter{}) {
        on<Load>([this](const Load& e) { emitState(Counter{e.value}); });
    }
};

}  // namespace

TEST_F(StateHolderTest, BlocHandlesEventsOneAtATimeInOrder) {
    std::vector<QString> journal;
    CountBloc bloc(journal);
    Completer<void> gate;
    bloc.add(Load{1});
    bloc.add(Slow{gate, 2});
    bloc.add(Load{3});
    bloc.add(Fail{});
    bloc.add(Load{4});
    // The synchronous handler ran at once; the slow one holds the rest.
    EXPECT_EQ(journal, (std::vector<QString>{"load 1", "slow start 2"}));
    // The slow event still counts while it runs: Slow 2, Load 3, Fail and Load 4 make four.
    EXPECT_EQ(bloc.pendingEvents(), 4u);
    // Resumes the handler and works off the queue inside this call, so no drain is needed before
    // the checks.
    gate.complete();
    EXPECT_EQ(journal, (std::vector<QString>{"load 1", "slow start 2", "slow end 2", "load 3", "load 4"}));
    EXPECT_EQ(bloc.errors, std::vector<QString>{"refused"});
    EXPECT_EQ(bloc.state().value, 4);
    EXPECT_EQ(bloc.pendingEvents(), 0u);
}

TEST_F(StateHolderTest, ConcurrentBlocStartsEveryHandlerAsItsEventArrives) {
    std::vector<QString> journal;
    // Held by pointer so the test can destroy it while a handler waits.
    auto bloc = std::make_unique<CountBloc>(journal, BlocEvents::concurrent);
    Completer<void> first;
    Completer<void> second;
    bloc->add(Slow{first, 1});
    bloc->add(Slow{second, 2});
    bloc->add(Load{3});
    bloc->add(Fail{});
    EXPECT_EQ(journal, (std::vector<QString>{"slow start 1", "slow start 2", "load 3"}));
    EXPECT_EQ(bloc->errors, std::vector<QString>{"refused"});
    EXPECT_EQ(bloc->pendingEvents(), 2u);
    second.complete();
    // Completed in reverse order, so the state goes 3, 2, 1 and the older event has the last word.
    first.complete();
    EXPECT_EQ(journal.back(), QStringLiteral("slow end 1"));
    EXPECT_EQ(bloc->state().value, 1);
    EXPECT_EQ(bloc->pendingEvents(), 0u);
    // A handler still waiting when the holder goes is not resumed into it.
    Completer<void> late;
    bloc->add(Slow{late, 5});
    bloc.reset();
    late.complete();
    EXPECT_EQ(journal.back(), QStringLiteral("slow start 5"));
}

TEST_F(StateHolderTest, BlocDropsEventsAtClose) {
    std::vector<QString> journal;
    CountBloc bloc(journal);
    Completer<void> gate;
    bloc.add(Slow{gate, 1});
    // Queued behind the slow handler and discarded by close; the handler already running may still
    // finish.
    bloc.add(Load{2});
    bloc.close();
    bloc.add(Load{3});
    gate.complete();
    EXPECT_EQ(journal, (std::vector<QString>{"slow start 1", "slow end 1"}));
    // The slow handler's emit came after close: dropped.
    EXPECT_EQ(bloc.state().value, 0);
}

TEST_F(StateHolderTest, BlocDestroyedMidHandlerIsNotTouchedAfterwards) {
    std::vector<QString> journal;
    Completer<void> gate;
    {
        CountBloc bloc(journal);
        bloc.add(Slow{gate, 1});
        bloc.add(Load{2});
    }
    gate.complete();
    EXPECT_EQ(journal, std::vector<QString>{"slow start 1"});
}

TEST_F(StateHolderTest, EventWithoutHandlerIsRefusedAtAdd) {
    PartialBloc bloc;
    // Thrown straight from add rather than passed to onError, and the bloc goes on taking events.
    EXPECT_THROW(bloc.add(OnlyEvent{}), BlocHandlerMissing);
    bloc.add(Load{5});
    EXPECT_EQ(bloc.state().value, 5);
}

namespace {

struct Step {
    int value;
};
class ChainBloc : public Bloc<Counter, Step> {
public:
    ChainBloc() : Bloc(Counter{}) {
        on<Step>([this](const Step& e) {
            order.push_back(e.value);
            // An event added from inside a handler waits for its turn.
            if (e.value < 3) add(Step{e.value + 1});
            // Negative marks the end of a handler. Nested runs would give 1, 2, 3, -3, -2, -1
            // instead of pairs. The event is read again after add, so it must stay valid across
            // that call.
            order.push_back(-e.value);
            emitState(Counter{e.value});
        });
    }
    std::vector<int> order;
};

}  // namespace

TEST_F(StateHolderTest, EventAddedFromAHandlerRunsAfterIt) {
    ChainBloc bloc;
    bloc.add(Step{1});
    EXPECT_EQ(bloc.order, (std::vector<int>{1, -1, 2, -2, 3, -3}));
    EXPECT_EQ(bloc.state().value, 3);
}
