// The speaking hold on the manual clock: how long a participant stays lit
// after the room stops reporting it.
#include "core/calls/speaking_hold.h"

#include "base/time/manual_clock.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace kavru;
using namespace kavru::calls;

namespace {

// At `atMs` from the start the room reports `speaking`.
struct SpeakingHoldReport {
    // Counted from the start of the case, not from the report before. The loop advances the clock
    // by the difference, so the reports must be listed in rising time.
    int64_t atMs = 0;
    std::set<QString> speaking;
};

struct SpeakingHoldCase {
    const char* name;
    std::vector<SpeakingHoldReport> reports;
    // Also counted from the start, and not earlier than the last report.
    int64_t probeAtMs = 0;
    std::set<QString> held;
};

TEST(SpeakingHoldTest, AParticipantStaysSpeakingForTheHoldAfterItsLastReport) {
    const QString bob = QStringLiteral("bob:7");
    const QString carol = QStringLiteral("carol:2");
    const QString local;
    // The hold is 300 ms from the first report without the participant: quiet at 100 means held at
    // 399 and released at 400. With a new report at 300 and quiet again at 350, the release moves
    // to 650, so 649 is held and 651 is not.
    const std::vector<SpeakingHoldCase> cases = {
        {"never reported", {{0, {}}}, 0, {}},
        {"reported now", {{0, {bob}}}, 0, {bob}},
        {"stopped 299 ms ago", {{0, {bob}}, {100, {}}}, 399, {bob}},
        {"stopped 300 ms ago", {{0, {bob}}, {100, {}}}, 400, {}},
        {"stopped 301 ms ago", {{0, {bob}}, {100, {}}}, 401, {}},
        {"a report within the hold cancels the release", {{0, {bob}}, {100, {}}, {300, {bob}}, {350, {}}}, 649, {bob}},
        {"the later release still comes", {{0, {bob}}, {100, {}}, {300, {bob}}, {350, {}}}, 651, {}},
        {"a second quiet report does not restart the hold", {{0, {bob}}, {100, {}}, {300, {}}}, 401, {}},
        {"the local participant is held like the others", {{0, {local, bob}}, {10, {bob}}}, 309, {local, bob}},
        {"the local participant goes dark alone", {{0, {local, bob}}, {10, {bob}}}, 311, {bob}},
        {"each participant has its own hold", {{0, {bob, carol}}, {50, {carol}}, {200, {}}}, 400, {carol}},
    };
    for (const SpeakingHoldCase& c : cases) {
        ManualClock clock;
        SpeakingHold hold(clock, {});
        // Points at the set that apply() returned. It is read after the last advance, so releases
        // that happen between reports and probe must show through the same set.
        const std::set<QString>* held = nullptr;
        int64_t now = 0;
        for (const SpeakingHoldReport& report : c.reports) {
            clock.advance(report.atMs - now);
            now = report.atMs;
            held = &hold.apply(report.speaking);
        }
        clock.advance(c.probeAtMs - now);
        ASSERT_NE(held, nullptr) << c.name;
        EXPECT_EQ(*held, c.held) << c.name;
    }
}

TEST(SpeakingHoldTest, AReleaseTellsTheOwnerAndAClearedHoldReleasesNothingLater) {
    ManualClock clock;
    std::vector<int64_t> toldAt;
    SpeakingHold hold(clock, [&] { toldAt.push_back(clock.nowMs()); });
    // The expected time is built from the clock's own reading, so the test does not depend on
    // where the clock starts.
    const int64_t start = clock.nowMs();
    hold.apply({QStringLiteral("bob:7")});
    hold.apply({});
    clock.advance(SpeakingHold::kHoldMs);
    EXPECT_EQ(toldAt, std::vector<int64_t>{start + SpeakingHold::kHoldMs});

    toldAt.clear();
    hold.apply({QStringLiteral("bob:7")});
    hold.apply({});
    // Clearing during the hold drops the pending release as well. The owner is not told 300 ms
    // later, and the next apply() starts from an empty set.
    hold.clear();
    clock.advance(SpeakingHold::kHoldMs);
    EXPECT_EQ(toldAt, std::vector<int64_t>{});
    EXPECT_EQ(hold.apply({}), std::set<QString>{});
}

}  // namespace
