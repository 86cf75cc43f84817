// A call's screen share over a scripted room: it reaches the room only while
// the call's lease holds it.
#include "base/time/manual_clock.h"
#include "features/calls/call_share_runners.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::calls {
namespace {

// Accepts each share and keeps the source id it was asked for, so started tells whether a request
// got as far as the room.
class CallShareRunnersTestRoom final : public rooms::RoomShareControl {
public:
    bool startScreenShare(const rooms::ScreenShareRequest& request) override {
        started.push_back(request.sourceId);
        return true;
    }
    bool moveScreenShare(const rooms::ScreenShareRequest&) override { return true; }
    void stopScreenShare() override {}
    Stream<QString>& screenShareFailures() override { return failures; }
    std::vector<QString> started;
    Stream<QString> failures;
};

class CallShareRunnersTestScreens final : public voice::ShareScreens {
public:
    bool canCapture() override { return true; }
    std::vector<voice::CaptureSource> sources() override {
        // The id "0" is the one the tests pass to start(), so the source they ask for is among
        // those listed.
        return {voice::CaptureSource{QStringLiteral("0"), QStringLiteral("Screen 0"), 1920, 1080, true, false, {}}};
    }
    std::optional<QByteArray> picture(const QString&) override { return std::nullopt; }
};

class CallShareRunnersTestFrame final : public voice::ShareFrame {
public:
    // Agrees at once, so the frame is never what keeps a share from starting.
    QCoro::Task<bool> show(voice::CaptureSource) override { co_return true; }
    void hide() override {}
};

class CallShareRunnersTestView final : public RoomVolumeView {
public:
    const RoomPresence& presence() const override { return presence_; }
    Stream<RoomPresence>& presenceChanges() override { return changes_; }
    QCoro::Task<std::set<QString>> setParticipantVolume(QString, double) override { co_return std::set<QString>{}; }

private:
    RoomPresence presence_;
    Stream<RoomPresence> changes_;
};

// A lease whose tasks are finished as soon as they are made. The tests need it for its identity:
// two of them behave alike and differ only in which one the holding names.
class CallShareRunnersTestLease final : public CallLease {
public:
    QCoro::Task<void> up() override { co_return; }
    QCoro::Task<LeaseEnd> ended() override { co_return LeaseEnd{LeaseEndKind::released}; }
    Stream<bool>& reconnecting() override { return reconnects_; }
    Stream<std::monostate>& localShareEnded() override { return shareEnded_; }
    bool isMuted() const override { return false; }
    QCoro::Task<bool> setMuted(bool) override { co_return false; }
    void setRemoteKey(const QString&, int64_t, const SecureBytes&, int64_t) override {}
    QCoro::Task<void> release() override { co_return; }
    RoomVolumeView& volumeView() override { return view_; }

private:
    Stream<bool> reconnects_;
    Stream<std::monostate> shareEnded_;
    CallShareRunnersTestView view_;
};

// The room is held by whichever lease the test names.
class CallShareRunnersTestHolding final : public CallRoomHolding {
public:
    // Compares addresses, not contents, so ours and other are told apart although they are equal
    // in all else, and a null holder matches no lease.
    bool holdsRoom(const CallLease& lease) const override { return holder == &lease; }
    const CallLease* holder = nullptr;
};

class CallShareRunnersTest : public kavru::test::LoopTest {
protected:
    ManualClock clock;
    CallShareRunnersTestRoom room;
    CallShareRunnersTestScreens screens;
    CallShareRunnersTestFrame frame;
    CallShareRunnersTestHolding holding;
    // The return types are written out because a lambda without one would return a copy, while the
    // runners must work on the fixture's own screens and frame. As the runners refer to the
    // members above, they stay declared after them.
    RoomCallShareRunners runners{room, holding, [this]() -> voice::ShareScreens& { return screens; },
                                 [this]() -> voice::ShareFrame& { return frame; }, clock};
    CallShareRunnersTestLease ours;
    CallShareRunnersTestLease other;
};

// The runner is made for ours in each row, and only the holder changes, so the outcome depends on
// who holds the room and not on who asks.
TEST_F(CallShareRunnersTest, AShareStartsInTheRoomOnlyWhileTheCallsLeaseHoldsIt) {
    struct Case {
        const char* name;
        const CallLease* holder;
        bool shares;
    };
    const Case cases[] = {
        {"held by the call", &ours, true},
        {"held by another lease", &other, false},
        {"held by none", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The room is shared by all rows, so the start recorded for the first would otherwise
        // still be there for the second.
        room.started.clear();
        holding.holder = c.holder;
        auto runner = runners.runnerFor(ours);
        // The share state is passed along by value: start() takes what enumerateMonitors() gave
        // back and returns a new one, so the result has to be read from after and not from shown.
        const voice::LocalShareState shown = runTask(runner->enumerateMonitors({}));
        const voice::LocalShareState after =
            runTask(runner->start(shown, QStringLiteral("0"), voice::ShareQuality::clear, false));
        EXPECT_EQ(after.running.has_value(), c.shares);
        EXPECT_EQ(room.started, c.shares ? std::vector<QString>{QStringLiteral("0")} : std::vector<QString>{});
    }
}

TEST_F(CallShareRunnersTest, AShareStopsReachingTheRoomOnceTheCallLosesIt) {
    holding.holder = &ours;
    auto runner = runners.runnerFor(ours);
    voice::LocalShareState share = runTask(runner->enumerateMonitors({}));
    share = runTask(runner->start(share, QStringLiteral("0"), voice::ShareQuality::clear, false));
    ASSERT_TRUE(share.running.has_value());
    // The holder changes without any signal to the runner, which was made while ours still held
    // the room. It has to ask the holding again at its next call.
    holding.holder = &other;
    // The screens fake still offers its one source, so the empty list can only come from the lost
    // room.
    EXPECT_TRUE(runTask(runner->enumerateMonitors(share)).monitors.empty());
}

}  // namespace
}  // namespace kavru::calls
