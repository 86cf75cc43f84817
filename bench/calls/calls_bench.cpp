// Speed of `CallSession::apply`: a whole call (placed, accepted, connected,
// hung up, then an invite that rings in and is declined), one transition per
// benchmark iteration. Every transition must stay well under a microsecond.

#include "core/calls/call_session.h"

#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>

#include <array>

namespace kavru::calls {
namespace {

void BM_CallSessionApply(benchmark::State& state) {
    const std::array<CallEvent, 8> events{
        CallEventPlaceCall{"3f2a9c1e-conversation", "peer-user-0001", "self-user-0001",
                           "0b6f3f7e-5a4d-4b8e-9c1f-2d3e4f5a6b7c", true},
        CallEventRemoteAccept{},
        CallEventConnected{},
        CallEventLocalHangup{},
        CallEventIncomingInvite{"3f2a9c1e-conversation", "peer-user-0001", 4, "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d",
                                false},
        CallEventIncomingInvite{"other-conversation", "someone-else", 2, "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d", false},
        CallEventLocalDecline{},
        CallEventRingTimeout{},
    };
    CallSession session;
    size_t next = 0;
    for (auto _ : state) {
        CallTransition t = session.apply(events[next]);
        benchmark::DoNotOptimize(t.effect);
        session = std::move(t.session);
        next = (next + 1) % events.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallSessionApply)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace kavru::calls

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
