#include "shared/selection/list_backed_selection.h"
#include "shared/selection/refresh_until_settled.h"

#include "base/async/completer.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>
#include <vector>

using namespace kavru;

TEST(ListBackedSelection, ClearsOnlyAfterTheItemWasSeen) {
    struct Case {
        const char* what;
        std::vector<bool> listHoldsItem;  // one entry per list change
        std::vector<bool> forgets;
    };
    const Case cases[] = {
        {"never seen is never cleared", {false, false, false}, {false, false, false}},
        {"seen then gone", {false, true, false}, {false, false, true}},
        {"held throughout", {true, true}, {false, false}},
        {"gone stays gone", {true, false, false}, {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListBackedSelection selection;
        std::vector<bool> answers;
        for (bool holds : c.listHoldsItem) answers.push_back(selection.forgets(holds));
        EXPECT_EQ(answers, c.forgets);
    }
}

TEST(ListBackedSelection, RestartForgetsHavingSeen) {
    ListBackedSelection selection;
    EXPECT_FALSE(selection.forgets(true));
    selection.restart();
    EXPECT_FALSE(selection.forgets(false));
}

namespace {

struct ListState {
    bool loading = false;
    int rows = 0;
    bool operator==(const ListState&) const = default;
};
struct Refresh {
    std::vector<ListState> steps;  // states the refresh goes through
    Completer<void> gate;          // released when the service answers
};
using ListEvent = std::variant<Refresh>;

class ListBloc : public Bloc<ListState, ListEvent> {
public:
    ListBloc() : Bloc(ListState{}) {
        on<Refresh>([this](const Refresh& e) -> QCoro::Task<> {
            const LifetimeGuard guard = lifetime_.guard();
            const Refresh event = e;
            emitState(ListState{true, state().rows});
            co_await event.gate.future();
            if (!guard.alive()) co_return;
            for (const ListState& step : event.steps) emitState(step);
        });
    }
    using Bloc::close;

private:
    Lifetime lifetime_;
};

bool settled(const ListState& s) {
    return !s.loading;
}

class RefreshUntilSettledTest : public test::LoopTest {};

}  // namespace

TEST_F(RefreshUntilSettledTest, CompletesWithTheFirstSettledState) {
    ListBloc bloc;
    Completer<void> gate;
    auto refresh = refreshUntilSettled<ListState, ListEvent>(
        bloc, Refresh{{ListState{true, 1}, ListState{false, 2}, ListState{false, 3}}, gate}, settled);
    gate.complete();
    EXPECT_EQ(runTask(std::move(refresh)), (ListState{false, 2}));
}

TEST_F(RefreshUntilSettledTest, ClosingFirstGivesTheStateItClosedIn) {
    ListBloc bloc;
    Completer<void> gate;
    auto refresh = refreshUntilSettled<ListState, ListEvent>(bloc, Refresh{{}, gate}, settled);
    drain();
    bloc.close();
    EXPECT_EQ(runTask(std::move(refresh)), (ListState{true, 0}));
    gate.complete();  // the handler ends; its late states are dropped
    EXPECT_EQ(bloc.state(), (ListState{true, 0}));
}

TEST_F(RefreshUntilSettledTest, DestroyedHolderStillAnswers) {
    std::optional<ListBloc> bloc;
    bloc.emplace();
    Completer<void> gate;
    auto refresh = refreshUntilSettled<ListState, ListEvent>(*bloc, Refresh{{}, gate}, settled);
    bloc.reset();
    EXPECT_EQ(runTask(std::move(refresh)), (ListState{true, 0}));
    gate.complete();  // the handler wakes up to a dead guard and ends
}

TEST_F(RefreshUntilSettledTest, AlreadyClosedAnswersAtOnce) {
    ListBloc bloc;
    bloc.close();
    EXPECT_EQ(runTask(refreshUntilSettled<ListState, ListEvent>(bloc, Refresh{}, settled)), (ListState{}));
}
