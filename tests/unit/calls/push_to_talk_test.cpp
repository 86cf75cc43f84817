// Push-to-talk: the talk gate follows the hold with a 200 ms tail; the
// window's keys and the host's presses, of which one counts at a time; the
// host binding only while a room is busy.

#include "core/calls/push_to_talk.h"

#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"
#include "tests/unit/calls/shortcut_fakes.h"

#include <Qt>
#include <gtest/gtest.h>

namespace kavru::calls {
namespace {

using test::FakeRoomMediaTalk;
using test::ScriptedShortcutHost;

// The logical key stays 0 and the synthesized flag false, so a shortcut in these tests can match
// by its usage alone.
WindowKey pttKey(KeyPhase phase, uint32_t usage) {
    return WindowKey{phase, usage, 0, false};
}

// Members are built in the order they are declared, and ptt takes references to several of those
// above it, so it has to stay last. The same order makes it the first to be destroyed.
class PushToTalkTest : public kavru::test::LoopTest {
protected:
    MemoryKeychainStore store;
    PushToTalkService preference{store};
    FakeRoomMediaTalk room;
    LinkedMessengers link;
    ScriptedShortcutHost host{link.host()};
    AppResumes resumes;
    GlobalShortcut global{link.app(), resumes};
    WindowInput window;
    PushToTalk ptt{preference, room, global, window, resumes, clock};

    // The shortcut is stored before ptt starts, so push-to-talk is already in force at start. The
    // drain lets the queued work finish, after which the gate list holds the initial false.
    void startWith(std::optional<VoiceShortcut> shortcut) {
        runTask(preference.load());
        if (shortcut) runTask(preference.choosePushToTalk(*shortcut));
        ptt.start();
        drain();
    }
    void press(uint32_t usage) { window.deliverKey(pttKey(KeyPhase::down, usage)); }
    void lift(uint32_t usage) { window.deliverKey(pttKey(KeyPhase::up, usage)); }
    // Takes the recorded gate changes and leaves the list empty, so each check sees only what
    // happened since the last call. A bare gates() throws away the false reported at start.
    std::vector<bool> gates() { return std::exchange(room.gates, {}); }
};

TEST_F(PushToTalkTest, TheGateFollowsTheHoldWithATail) {
    startWith(KeyShortcut{hid::space, {}, std::nullopt});
    EXPECT_EQ(gates(), std::vector<bool>{false});
    press(hid::space);
    EXPECT_EQ(gates(), std::vector<bool>{true});
    lift(hid::space);
    // One millisecond short of the 200 ms tail: the gate is still open and nothing new has been
    // reported.
    clock.advance(199);
    EXPECT_EQ(gates(), std::vector<bool>{});
    // Pressed again within the tail: the gate never closes.
    press(hid::space);
    // The first lift left 1 ms of tail. Had the second press not cancelled it, the gate would
    // close during these 500 ms and the next check would find a false.
    clock.advance(500);
    lift(hid::space);
    clock.advance(199);
    EXPECT_EQ(gates(), std::vector<bool>{});
    // 199 + 1 = 200 ms after the second lift, the tail ends and the gate closes once.
    clock.advance(1);
    EXPECT_EQ(gates(), std::vector<bool>{false});
}

TEST_F(PushToTalkTest, ExtraModifiersAllowedAndLettingGoOfOneReleases) {
    startWith(KeyShortcut{hid::space, {ShortcutModifier::control}, std::nullopt});
    gates();
    struct Step {
        KeyPhase phase;
        uint32_t usage;
        // Empty means the step makes no gate call at all, which is different from a call with
        // false.
        std::optional<bool> gate;  // after the tail
    };
    const Step steps[] = {
        {KeyPhase::down, hid::space, std::nullopt},      // Space alone: nothing
        {KeyPhase::down, hid::controlRight, true},       // the right Control counts too
        {KeyPhase::down, hid::shiftLeft, std::nullopt},  // an extra modifier keeps it
        {KeyPhase::up, hid::controlRight, false},        // letting go of Control releases
    };
    for (const Step& step : steps) {
        window.deliverKey(pttKey(step.phase, step.usage));
        // A whole tail passes in each step, so a release shows up in the step that caused it and
        // not in the next one.
        clock.advance(200);
        EXPECT_EQ(gates(), step.gate ? std::vector<bool>{*step.gate} : std::vector<bool>{});
    }
}

TEST_F(PushToTalkTest, SideButtonsByTheirBits) {
    startWith(MouseShortcut{MouseSideButton::back});
    gates();
    // The last field holds the bits of the buttons that are down. Forward alone does not match a
    // shortcut on Back.
    window.deliverPointer(WindowPointer{PointerPhase::down, true, 1, kForwardButtonBit});
    EXPECT_EQ(gates(), std::vector<bool>{});
    // Back joins Forward in the same mask. The shortcut looks for its own bit, so the other held
    // button does not get in the way.
    window.deliverPointer(WindowPointer{PointerPhase::down, true, 1, kForwardButtonBit | kBackButtonBit});
    EXPECT_EQ(gates(), std::vector<bool>{true});
    window.deliverPointer(WindowPointer{PointerPhase::move, false, 2, 0});  // not a mouse
    window.deliverPointer(WindowPointer{PointerPhase::up, true, 1, 0});
    clock.advance(200);
    EXPECT_EQ(gates(), std::vector<bool>{false});
}

TEST_F(PushToTalkTest, TheHostIsBoundOnlyWhileARoomIsBusy) {
    startWith(KeyShortcut{hid::space, {}, std::nullopt});
    // Choosing a shortcut does not call the host by itself. The first "watch" goes out when the
    // room turns busy.
    EXPECT_EQ(host.calls.size(), 0u);
    room.busy().set(true);
    drain();
    ASSERT_EQ(host.methods(), std::vector<std::string>{"watch"});
    EXPECT_EQ(ScriptedShortcutHost::namesOf(host.calls.back()), std::vector<std::string>{"pushToTalk"});
    room.busy().set(false);
    drain();
    EXPECT_EQ(host.methods(), (std::vector<std::string>{"watch", "unwatch"}));
}

TEST_F(PushToTalkTest, HostPressesCountOnlyWhileTheHostHearsAndNothingRecords) {
    startWith(KeyShortcut{hid::space, {}, std::nullopt});
    gates();
    host.send("pressed", "pushToTalk");  // not heard yet
    drain();
    EXPECT_EQ(gates(), std::vector<bool>{});
    room.busy().set(true);
    drain();
    // The host answered "watching", so hearing() now names push-to-talk. From here on the host is
    // the one source of presses.
    ASSERT_EQ(global.hearing().value(), GlobalActions{GlobalAction::pushToTalk});
    // With both sources counted, one physical press would arrive twice, so the window's copy is
    // ignored while the host hears the shortcut.
    press(hid::space);  // the window no longer counts
    EXPECT_EQ(gates(), std::vector<bool>{});
    host.send("pressed", "pushToTalk");
    drain();
    EXPECT_EQ(gates(), std::vector<bool>{true});
    host.send("released", "pushToTalk");
    drain();
    clock.advance(200);
    EXPECT_EQ(gates(), std::vector<bool>{false});
    ptt.beginRecording();
    host.send("pressed", "pushToTalk");
    drain();
    EXPECT_EQ(gates(), std::vector<bool>{});
    ptt.endRecording();
    host.send("pressed", "pushToTalk");
    drain();
    EXPECT_EQ(gates(), std::vector<bool>{true});
}

TEST_F(PushToTalkTest, WhenTheHostMayNotListenTheWindowKeepsWorking) {
    // With this answer the host never counts as hearing, so hearing() stays empty and the window's
    // keys remain the source even in a busy room.
    host.watchAnswer = QStringLiteral("noPermission");
    startWith(KeyShortcut{hid::space, {}, std::nullopt});
    room.busy().set(true);
    drain();
    EXPECT_TRUE(global.hearing().value().empty());
    gates();
    press(hid::space);
    EXPECT_EQ(gates(), std::vector<bool>{true});
}

TEST_F(PushToTalkTest, RecordingStopsTheWindowKeys) {
    startWith(KeyShortcut{hid::space, {}, std::nullopt});
    gates();
    press(hid::space);
    // Starting a recording ends the hold in progress, but through the usual tail, so false follows
    // true only after 200 ms.
    ptt.beginRecording();
    clock.advance(200);
    EXPECT_EQ(gates(), (std::vector<bool>{true, false}));
    // The recording is still on, so a fresh lift and press leave the gate alone.
    lift(hid::space);
    press(hid::space);
    EXPECT_EQ(gates(), std::vector<bool>{});
}

TEST_F(PushToTalkTest, LeavingTheAppReleasesAWindowHoldButNotAHostOne) {
    startWith(KeyShortcut{hid::space, {}, std::nullopt});
    gates();
    press(hid::space);
    // Once the app has lost the keyboard, the key's up event may never reach the window. Without
    // this release the gate could stay open.
    resumes.deliver(false);
    drain();
    clock.advance(200);
    EXPECT_EQ(gates(), (std::vector<bool>{true, false}));

    room.busy().set(true);
    drain();
    host.send("pressed", "pushToTalk");
    drain();
    // The host hears keys outside the app too, so its hold survives. The 1000 ms that follow are
    // five tails long and would expose a release.
    resumes.deliver(false);
    drain();
    clock.advance(1000);
    EXPECT_EQ(gates(), std::vector<bool>{true});
}

TEST_F(PushToTalkTest, SwitchingToOpenMicWhileHeldOpensForGoodWithoutATail) {
    startWith(KeyShortcut{hid::space, {}, std::nullopt});
    press(hid::space);
    gates();
    runTask(preference.chooseOpenMic());
    drain();
    // Long enough to show a tail left over from the hold, if the switch had started one.
    clock.advance(1000);
    lift(hid::space);
    clock.advance(1000);
    EXPECT_EQ(gates(), std::vector<bool>{});
    // The gate was already open, so the switch reports no change. Its state has to be read
    // directly.
    EXPECT_EQ(ptt.gate(), true);
}

}  // namespace
}  // namespace kavru::calls
