// The mute and deafen toggles: which keys and buttons toggle (exact
// modifiers, recorded keys by physical key, defaults by the letter typed),
// what is consumed, the host's presses, and the tones that follow real
// changes of the controllers' states.

#include "core/calls/toggle_shortcuts.h"

#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"
#include "tests/unit/calls/shortcut_fakes.h"

#include <Qt>
#include <gtest/gtest.h>

#include <stdexcept>

namespace kavru::calls {
namespace {

using test::FakeRoomMediaTalk;
using test::ScriptedShortcutHost;

// A toggle is only recorded here and changes no state. The test plays the controller's answer
// itself through publish(), so it decides when, and whether, a press takes effect.
class FakeRoomToggles final : public VoiceRoomToggles {
public:
    RoomToggleState toggleState() const override { return state; }
    Stream<RoomToggleState>& toggleStates() override { return states; }
    void toggleMute() override { sent.push_back("mute"); }
    void toggleDeafen() override { sent.push_back("deafen"); }
    void publish(RoomToggleState next) {
        // The state is stored before the event goes out, so a listener that reads toggleState()
        // sees the same value as the event.
        state = next;
        states.add(next);
    }

    RoomToggleState state;
    Stream<RoomToggleState> states;
    std::vector<std::string> sent;
};

// Works like the room's fake: toggles are recorded, and state moves only through publish().
class FakeCallToggles final : public CallToggles {
public:
    CallToggleState toggleState() const override { return state; }
    Stream<CallToggleState>& toggleStates() override { return states; }
    void toggleMute() override { sent.push_back("mute"); }
    void publish(CallToggleState next) {
        state = next;
        states.add(next);
    }

    CallToggleState state;
    Stream<CallToggleState> states;
    std::vector<std::string> sent;
};

class RecordingTonePlayer final : public ShortcutTonePlayer {
public:
    QCoro::Task<> playAsset(QString asset, double volume) override {
        // Throws before anything is recorded, so a failed tone leaves no trace in played. Inside a
        // coroutine the exception reaches whoever awaits the task.
        if (broken) throw std::runtime_error("no audio device");
        played.push_back(asset.toStdString());
        lastVolume = volume;
        co_return;
    }
    bool broken = false;
    std::vector<std::string> played;
    double lastVolume = 0;
};

using Strings = std::vector<std::string>;

// A physical key other than M, used to tell matching by position from matching by the letter
// typed.
constexpr uint32_t kSemicolonKey = hid::key(0x33);

// As members are built in order of declaration, toggles comes last, after everything it refers to.
class ToggleShortcutsTest : public kavru::test::LoopTest {
protected:
    MemoryKeychainStore store;
    ToggleShortcutService preference{store};
    FakeRoomMediaTalk room;
    LinkedMessengers link;
    ScriptedShortcutHost host{link.host()};
    AppResumes resumes;
    GlobalShortcut global{link.app(), resumes};
    WindowInput window;
    RecordingTonePlayer player;
    ShortcutTones tones{player};
    FakeRoomToggles voice;
    FakeCallToggles call;
    ToggleShortcuts toggles{preference, global, room, tones, window, clock};

    // Preferences are loaded before the toggles start. The controllers are passed as functions
    // that return references, so the fakes' current state is what a press finds.
    void start() {
        runTask(preference.load());
        toggles.start([this]() -> CallToggles& { return call; }, [this]() -> VoiceRoomToggles& { return voice; });
        drain();
    }
    // Returns whether the window's handlers consumed the key.
    bool key(KeyPhase phase, uint32_t usage, int logical = 0) {
        return window.deliverKey(WindowKey{phase, usage, logical, false});
    }
    // Holds the modifiers, taps the key, lets go of everything.
    bool chord(std::initializer_list<uint32_t> modifiers, uint32_t usage, int logical) {
        for (uint32_t m : modifiers) key(KeyPhase::down, m);
        // Only the main key's down decides the result. What the modifiers and the key up return is
        // ignored.
        const bool taken = key(KeyPhase::down, usage, logical);
        key(KeyPhase::up, usage, logical);
        for (uint32_t m : modifiers) key(KeyPhase::up, m);
        return taken;
    }
    Strings played() { return std::exchange(player.played, {}); }
};

TEST_F(ToggleShortcutsTest, DefaultsFollowTheLetterWithExactlyTheirModifiers) {
    start();
    // Set directly rather than published, so the test starts inside a room without a state change
    // on the stream.
    voice.state.inRoom = true;
    struct Case {
        const char* name;
        std::initializer_list<uint32_t> modifiers;
        uint32_t usage;
        int logical;
        Strings sent;
    };
    // Defaults go by the logical key: the M position typing a comma does nothing, while another
    // position typing M mutes. Either side's Control and Shift will do, but an extra Alt or a
    // missing Shift breaks the match.
    const Case cases[] = {
        {"Control+Shift+M", {hid::controlLeft, hid::shiftLeft}, hid::m, Qt::Key_M, {"mute"}},
        {"right-hand modifiers", {hid::controlRight, hid::shiftRight}, hid::m, Qt::Key_M, {"mute"}},
        {"the M position typing another letter", {hid::controlLeft, hid::shiftLeft}, hid::m, Qt::Key_Comma, {}},
        {"another position typing M", {hid::controlLeft, hid::shiftLeft}, kSemicolonKey, Qt::Key_M, {"mute"}},
        {"an extra Alt", {hid::controlLeft, hid::shiftLeft, hid::altLeft}, hid::m, Qt::Key_M, {}},
        {"Shift missing", {hid::controlLeft}, hid::m, Qt::Key_M, {}},
        {"Control+Shift+D", {hid::controlLeft, hid::shiftLeft}, hid::d, Qt::Key_D, {"deafen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A chord is consumed exactly when it toggles, so other shortcuts still reach the rest of
        // the window.
        EXPECT_EQ(chord(c.modifiers, c.usage, c.logical), !c.sent.empty());
        EXPECT_EQ(std::exchange(voice.sent, {}), c.sent);
    }
}

TEST_F(ToggleShortcutsTest, ARecordedShortcutMatchesByPhysicalKey) {
    runTask(preference.record(ToggleAction::mute,
                              KeyShortcut{kSemicolonKey, {ShortcutModifier::alt}, QStringLiteral("Ş")}));
    start();
    voice.state.inRoom = true;
    // The logical key is a dead cedilla and not the recorded label, yet the chord matches, because
    // a recorded shortcut compares the usage.
    EXPECT_TRUE(chord({hid::altLeft}, kSemicolonKey, Qt::Key_Dead_Cedilla));
    EXPECT_FALSE(chord({hid::controlLeft, hid::shiftLeft}, hid::m, Qt::Key_M));  // the default is replaced
    EXPECT_EQ(voice.sent, Strings{"mute"});
}

TEST_F(ToggleShortcutsTest, TheTogglingKeyItsRepeatsAndItsKeyUpAreConsumed) {
    start();
    voice.state.inRoom = true;
    key(KeyPhase::down, hid::controlLeft);
    key(KeyPhase::down, hid::shiftLeft);
    EXPECT_TRUE(key(KeyPhase::down, hid::m, Qt::Key_M));
    // The repeat is swallowed so that it does not type or trigger anything elsewhere, but it does
    // not toggle again: only one "mute" is sent.
    EXPECT_TRUE(key(KeyPhase::repeat, hid::m, Qt::Key_M));
    EXPECT_FALSE(key(KeyPhase::repeat, hid::a, Qt::Key_A));
    // The up belongs to a consumed down, so it is consumed too. That ends the pairing, and a
    // second up of the same key passes through.
    EXPECT_TRUE(key(KeyPhase::up, hid::m, Qt::Key_M));
    EXPECT_FALSE(key(KeyPhase::up, hid::m, Qt::Key_M));
    // Modifiers are not part of what is consumed; their events go on to the window.
    EXPECT_FALSE(key(KeyPhase::up, hid::shiftLeft));
    EXPECT_EQ(voice.sent, Strings{"mute"});
    // Synthesized keys and keys during a recording never toggle.
    key(KeyPhase::down, hid::shiftLeft);
    // Control is still down and Shift was pressed again, so the chord is complete. The synthesized
    // flag alone keeps it from toggling.
    EXPECT_FALSE(window.deliverKey(WindowKey{KeyPhase::down, hid::m, Qt::Key_M, true}));
    toggles.beginRecording();
    EXPECT_FALSE(key(KeyPhase::down, hid::m, Qt::Key_M));
    EXPECT_EQ(voice.sent, Strings{"mute"});
}

TEST_F(ToggleShortcutsTest, ASideButtonTogglesOncePerPress) {
    runTask(preference.record(ToggleAction::deafen, MouseShortcut{MouseSideButton::forward}));
    start();
    voice.state.inRoom = true;
    // The first down toggles. The moves still carry the Forward bit, one of them with another
    // button added, and do not toggle again. The up clears the bit, so the next down is a new
    // press: two toggles in all.
    const WindowPointer steps[] = {
        {PointerPhase::down, true, 1, kForwardButtonBit},
        {PointerPhase::move, true, 1, kForwardButtonBit},
        {PointerPhase::move, true, 1, kForwardButtonBit | 1},
        {PointerPhase::up, true, 1, 0},
        {PointerPhase::down, true, 1, kForwardButtonBit},
        {PointerPhase::down, false, 2, kForwardButtonBit},  // not a mouse
    };
    for (const WindowPointer& step : steps) window.deliverPointer(step);
    EXPECT_EQ(voice.sent, (Strings{"deafen", "deafen"}));
}

TEST_F(ToggleShortcutsTest, WhatAPressDoesOutsideAndInsideARoom) {
    start();
    struct Case {
        const char* name;
        RoomToggleState room;
        bool callLive;
        uint32_t usage;
        int logical;
        Strings roomSent;
        Strings callSent;
    };
    // The room comes before the call: with both live, only the room's mute is sent. Deafen has no
    // counterpart in a call, so there it sends nothing.
    const Case cases[] = {
        {"mute in a room", {true, false, false, false}, true, hid::m, Qt::Key_M, {"mute"}, {}},
        {"mute in a call", {}, true, hid::m, Qt::Key_M, {}, {"mute"}},
        {"mute with neither", {}, false, hid::m, Qt::Key_M, {}, {}},
        {"deafen in a call", {}, true, hid::d, Qt::Key_D, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case assigns both states afresh, so nothing carries over from the case before.
        voice.state = c.room;
        call.state.live = c.callLive;
        chord({hid::controlLeft, hid::shiftLeft}, c.usage, c.logical);
        EXPECT_EQ(std::exchange(voice.sent, {}), c.roomSent);
        EXPECT_EQ(std::exchange(call.sent, {}), c.callSent);
    }
    // The presses that were sent got no state change in answer. Waiting out the three seconds
    // shows that a press alone makes no sound.
    clock.advance(3000);
    EXPECT_EQ(played(), Strings{});
}

TEST_F(ToggleShortcutsTest, EachRealChangePlaysOneToneInOrder) {
    start();
    voice.state.inRoom = true;
    // Two presses go out before any answer comes, so two watches are open at once.
    chord({hid::controlLeft, hid::shiftLeft}, hid::m, Qt::Key_M);
    chord({hid::controlLeft, hid::shiftLeft}, hid::m, Qt::Key_M);
    // The second field is the mute. Turning it on answers the first press with the "off" tone;
    // turning it off again answers the second with the "on" tone. The repeated state between them
    // uses up neither press.
    voice.publish({true, true, false, false});
    voice.publish({true, true, false, false});  // no change: no tone
    voice.publish({true, false, false, false});
    drain();
    EXPECT_EQ(played(), (Strings{"audio/shortcut_off.wav", "audio/shortcut_on.wav"}));
    EXPECT_DOUBLE_EQ(player.lastVolume, 0.3);
    // Every press was answered: a later change is not ours.
    voice.publish({true, true, false, false});
    drain();
    EXPECT_EQ(played(), Strings{});
}

TEST_F(ToggleShortcutsTest, APressWithoutAChangeEndsItsWatchAfterThreeSeconds) {
    start();
    call.state.live = true;
    chord({hid::controlLeft, hid::shiftLeft}, hid::m, Qt::Key_M);
    // Exactly three seconds is already too late, so the change published next is not taken as the
    // answer to this press.
    clock.advance(3000);
    call.publish({true, true});
    drain();
    EXPECT_EQ(played(), Strings{});
    EXPECT_EQ(call.sent, Strings{"mute"});
}

TEST_F(ToggleShortcutsTest, MutingWhileModeratorMutedSendsButPlaysNothing) {
    start();
    // In the room, muted by the user and also muted by a moderator.
    voice.state = {true, true, true, false};
    chord({hid::controlLeft, hid::shiftLeft}, hid::m, Qt::Key_M);
    // The user's own mute is lifted while the moderator's stays. The toggle was sent, but there is
    // no tone for this change.
    voice.publish({true, false, true, false});
    drain();
    EXPECT_EQ(voice.sent, Strings{"mute"});
    EXPECT_EQ(played(), Strings{});
}

TEST_F(ToggleShortcutsTest, AToneThatFailsIsIgnored) {
    start();
    // The first deafen is answered while the player throws. The second, after it works again, must
    // still get its tone, so one failure does not block the tones that follow.
    player.broken = true;
    voice.state.inRoom = true;
    chord({hid::controlLeft, hid::shiftLeft}, hid::d, Qt::Key_D);
    voice.publish({true, false, false, true});
    drain();
    player.broken = false;
    chord({hid::controlLeft, hid::shiftLeft}, hid::d, Qt::Key_D);
    voice.publish({true, false, false, false});
    drain();
    EXPECT_EQ(played(), Strings{"audio/shortcut_on.wav"});
}

TEST_F(ToggleShortcutsTest, RecordedTogglesAreBoundWithTheHostWhileARoomIsBusy) {
    // Only a recorded shortcut is handed to the host. Deafen keeps its default here and so is
    // missing from the bindings.
    runTask(preference.record(ToggleAction::mute, KeyShortcut{hid::m, {ShortcutModifier::alt}, std::nullopt}));
    start();
    voice.state.inRoom = true;
    room.busy().set(true);
    drain();
    ASSERT_FALSE(host.calls.empty());
    // The default deafen stays in the window.
    EXPECT_EQ(ScriptedShortcutHost::namesOf(host.calls.back()), Strings{"mute"});
    ASSERT_EQ(global.hearing().value(), GlobalActions{GlobalAction::mute});

    // The host hears mute: the window's key is consumed and left to the host.
    EXPECT_TRUE(chord({hid::altLeft}, hid::m, Qt::Key_M));
    // No toggle yet, although the window consumed the chord. Acting on it here as well as on the
    // host's press would mute and at once unmute.
    EXPECT_EQ(voice.sent, Strings{});
    // Of these three messages one counts: the press toggles, the release does nothing, and deafen
    // is not among the actions the host hears.
    host.send("pressed", "mute");
    host.send("released", "mute");
    host.send("pressed", "deafen");  // not heard by the host
    drain();
    EXPECT_EQ(voice.sent, Strings{"mute"});

    room.busy().set(false);
    drain();
    EXPECT_EQ(host.methods().back(), "unwatch");
}

// The steps a sound player is asked for, in order.
class StepsSoundPlayer final : public SoundPlayer {
public:
    QCoro::Task<> setLooping(bool looping) override { return step(looping ? "loop" : "once"); }
    QCoro::Task<> setSource(QString asset) override { return step("source " + asset.toStdString()); }
    QCoro::Task<> setVolume(double volume) override { return step("volume " + std::to_string(int(volume * 100))); }
    QCoro::Task<> resume() override { return step("resume"); }
    QCoro::Task<> stop() override { return step("stop"); }
    QCoro::Task<> play(QString asset) override { return step("play " + asset.toStdString()); }
    QCoro::Task<> release() override { return step("release"); }

    // Belongs to the test. It must be set before the first step and has to outlive the player.
    Strings* steps = nullptr;

private:
    // The name is taken by value, so it lives in the coroutine's own frame and does not depend on
    // the caller's temporary.
    QCoro::Task<> step(std::string name) {
        steps->push_back(std::move(name));
        co_return;
    }
};

TEST_F(ToggleShortcutsTest, ATonePlaysOnceOnItsOwnPlayerAfterStoppingTheLast) {
    Strings steps;
    // Hides the fixture's player. The list is attached first, because ownership then moves into
    // the tone player.
    auto player = std::make_unique<StepsSoundPlayer>();
    player->steps = &steps;
    SoundShortcutTonePlayer tonePlayer(std::move(player));
    ShortcutTones sounding(tonePlayer);
    // Stopping comes first, so a tone still sounding is cut before the new one. Looping is
    // switched off, and the volume 0.3 shows as 30 because the fake records it times 100.
    sounding.play(ShortcutTone::off);
    drain();
    EXPECT_EQ(steps, (Strings{"stop", "once", "volume 30", "play audio/shortcut_off.wav"}));
}

}  // namespace
}  // namespace kavru::calls
