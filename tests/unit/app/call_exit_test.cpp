// The leave-rooms action's call side: the call controller ends whatever call
// rings, connects or runs, and the action completes once it is over.
#include "app/leave_rooms.h"
#include "base/random/random_source.h"
#include "core/settings/token_storage.h"
#include "features/calls/call_bloc.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

using namespace kavru;
using namespace kavru::calls;

namespace {

// Runs a real CallBloc over in-memory ports and ends its call through a CallExit. The signals port
// accepts the invite and records the wire type of each control the bloc sends, so a test reads
// from that list what the other side would be told. The exit reaches the bloc through two closures
// of the fixture: one says whether a controller was made, the other returns it.
class CallExitTestSignals final : public CallSignals {
public:
    QCoro::Task<bool> sendInvite(QString, QString, QString, SecureBytes, bool) override { co_return true; }
    QCoro::Task<void> sendOwnKey(QString, QString, int64_t, QString, SecureBytes) override { co_return; }
    void sendCallControl(const QString&, const QString&, const QString&, CallControlType type) override {
        sent.push_back(callControlWireType(type));
    }
    Subscription listenCallSignals(Stream<CallSignalEvent>::Listener listener) override {
        return signalEvents.listen(std::move(listener));
    }
    Stream<CallControlEvent>& controls() override { return controlEvents; }
    Stream<QString>& refusals() override { return refused; }

    QStringList sent;
    Stream<CallSignalEvent> signalEvents;
    Stream<CallControlEvent> controlEvents;
    Stream<QString> refused;
};

class CallExitTestRooms final : public CallRooms {
public:
    // A null lease, so no media room is held. No test emits an answer on the streams either, and a
    // placed call stays ringing out.
    std::shared_ptr<CallLease> joinCall(const QString&, const QString&, const SecureBytes&) override { return {}; }
    Subscription watchPresence(const QString&, std::function<void(int)>) override { return {}; }
    QCoro::Task<void> startCamera(QString) override { co_return; }
    QCoro::Task<void> stopCamera(QString) override { co_return; }
};

class CallExitTestShares final : public CallShareRunners {
public:
    std::unique_ptr<voice::ShareRunner> runnerFor(CallLease&) override {
        return std::make_unique<RoomlessShareRunner>();
    }
};

class CallExitTestAudioRows final : public UserAudioPrefRows {
public:
    QCoro::Task<std::vector<Row>> allUserAudioPrefs() override { co_return std::vector<Row>{}; }
    QCoro::Task<> upsertUserAudioPref(Row) override { co_return; }
};

class CallExitTestSignedIn final : public SignedInDevice {
public:
    QCoro::Task<std::optional<QString>> getUserId() override {
        co_return std::optional<QString>(QStringLiteral("alice"));
    }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return std::optional<int64_t>(1); }
};

class CallExitTest : public test::LoopTest {
protected:
    CallExitTestSignals callSignals;
    CallExitTestRooms rooms;
    CallExitTestSignedIn signedIn;
    SeededRandom random{3};
    CallExitTestShares shareRunners;
    Observable<double> outputVolume{1.0};
    CallExitTestAudioRows audioRows;
    LocalAudioPrefs audioPrefs{audioRows};
    // Declared after all it is built from, since members are constructed in declaration order and
    // destroyed in reverse.
    CallBloc bloc{callSignals, rooms,  shareRunners, CallPlayback{outputVolume, audioPrefs}, signedIn,
                  clock,       random, true,         [] { return SecureBytes(32); }};
    bool made = true;
    // Both closures read the fixture when they are called, so changing the flag later also changes
    // what this same exit sees.
    CallExit exit{[this] { return made; }, [this]() -> CallBloc& { return bloc; }};
};

TEST_F(CallExitTest, ARingOutIsCancelledAndTheExitCompletesOnceTheCallIsOver) {
    bloc.add(CallPlaceCall{QStringLiteral("c1"), QStringLiteral("bob"), QStringLiteral("Bob"), false});
    drain();
    // Without a call standing here, the check after the exit would pass with nothing ended.
    ASSERT_TRUE(bloc.isOnCall());
    runTask(exit.leave());
    // The loop is not drained again first: the call must already be over when the task completes.
    EXPECT_FALSE(bloc.isOnCall());
    // Comparing the whole list also rules out a second control, such as a hang-up after the
    // cancel.
    EXPECT_EQ(callSignals.sent, QStringList({"call_cancel"}));
}

TEST_F(CallExitTest, NothingIsEndedWithoutACallOrAController) {
    runTask(exit.leave());
    // The first leave had a controller but no call. From here the exit is told there is no
    // controller, although the bloc member still exists.
    made = false;
    runTask(exit.leave());
    EXPECT_EQ(callSignals.sent, QStringList());
}

}  // namespace
