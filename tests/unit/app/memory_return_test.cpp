// When the memory freed by closed screens is given back: once the screens
// have settled, and at once when the window is hidden. Over the manual
// clock.

#include "app/memory_return.h"

#include "base/time/manual_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kavru {
namespace {

class RecordedFreedMemory final : public FreedMemory {
public:
    explicit RecordedFreedMemory(ManualClock& clock) : clock_(clock) {}
    void giveBack() override { at.push_back(clock_.nowMs()); }
    std::vector<int64_t> at;

private:
    ManualClock& clock_;
};

struct MemoryReturnCase {
    const char* name;
    // Steps, each after the clock moved by its first member.
    std::vector<std::pair<int64_t, std::function<void(MemoryReturn&)>>> steps;
    int64_t thenMs;
    std::vector<int64_t> givenBackAt;
};

TEST(MemoryReturnTest, GivenBackOnceTheScreensSettleOrTheWindowHides) {
    const auto changed = [](MemoryReturn& r) { r.screensChanged(); };
    const auto hidden = [](MemoryReturn& r) { r.windowHidden(); };
    const MemoryReturnCase cases[] = {
        {"one change", {{0, changed}}, 5000, {3000}},
        {"not before the screens settle", {{0, changed}}, 2999, {}},
        {"a later change waits again", {{0, changed}, {2000, changed}}, 5000, {5000}},
        {"hidden at once", {{1000, hidden}}, 5000, {1000}},
        {"hidden while waiting gives back once", {{0, changed}, {1000, hidden}}, 5000, {1000}},
        {"each settled change", {{0, changed}, {4000, changed}}, 4000, {3000, 7000}},
    };
    for (const MemoryReturnCase& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock(0);
        RecordedFreedMemory memory(clock);
        MemoryReturn returning(clock, memory);
        for (const auto& [afterMs, step] : c.steps) {
            clock.advance(afterMs);
            step(returning);
        }
        clock.advance(c.thenMs);
        EXPECT_EQ(memory.at, c.givenBackAt);
    }
}

}  // namespace
}  // namespace kavru
