// The host's global shortcut engine on synthetic raw events: which edges
// press and release a binding, the hold poll and the channel's answers.

#include "platform/global_input/global_input_engine.h"

#include "base/time/manual_clock.h"

#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kavru::global_input {
namespace {

// X11 key codes (Linux input code + 8).
constexpr uint32_t kXSpace = 65;
constexpr uint32_t kXM = 58;
constexpr uint32_t kXControlLeft = 37;
constexpr uint32_t kXShiftLeft = 50;
constexpr uint32_t kXAltLeft = 64;
// Right Alt is Linux code 100, so 100 + 8 = 108. Left Alt has its own code, 56 + 8 = 64, which is
// what lets a binding follow one side only.
constexpr uint32_t kXAltRight = 108;

// Answers the engine's questions about what is down right now. This state is separate from the
// edges given to the engine, so a test can let the two disagree and so play a lost key-up.
class ScriptedInput final : public InputSource {
public:
    bool available() const override { return here; }
    bool listen() override {
        listening = true;
        return true;
    }
    void stopListening() override { listening = false; }
    bool keyDownNow(uint32_t keycode) override {
        // The callback is taken out before it runs, so it runs once even if it leads to another
        // query. It also runs before the lookup, so the answer reflects what it changed.
        if (onAsk) std::exchange(onAsk, {})();
        return keysDown.count(keycode) > 0;
    }
    bool buttonDownNow(uint32_t button) override { return buttonsDown.count(button) > 0; }

    bool here = true;
    bool listening = false;
    std::set<uint32_t> keysDown;
    std::set<uint32_t> buttonsDown;
    // Runs once at the next key query (events still queued at the display).
    std::function<void()> onAsk;
};

// The engine is declared last because it is built from the input and the clock and its callback
// writes to sent; these must exist before it and outlive it.
struct EngineRig {
    ScriptedInput input;
    ManualClock clock;
    std::vector<std::string> sent;
    GlobalInputEngine engine{input, clock, [this](const QString& method, const QString& name) {
                                 sent.push_back((method + ' ' + name).toStdString());
                             }};

    // Raw edges, kept in the scripted state the poll reads.
    void key(uint32_t keycode, bool down) {
        // The scripted state changes before the edge is passed on, so a query the engine makes
        // while handling the edge already sees the new state.
        if (down) {
            input.keysDown.insert(keycode);
        } else {
            input.keysDown.erase(keycode);
        }
        engine.keyEdge(keycode, down);
    }
    // Empties the record as it returns it, so an expectation covers only what was sent since the
    // last take.
    std::vector<std::string> take() { return std::exchange(sent, {}); }
};

// The code uses the numbering of macCode and not the X11 one: the tests pair 49 with kXSpace, 46
// with kXM and 61 with kXAltRight. The engine has to translate before it can compare with an edge.
QVariantMap keyBinding(const char* name, int64_t macCode, int modifiers, bool exact) {
    return QVariantMap{{"name", QString::fromLatin1(name)},
                       {"kind", "key"},
                       {"code", qlonglong(macCode)},
                       {"modifiers", modifiers},
                       {"exact", exact}};
}

QVariantMap mouseBinding(const char* name, const char* button) {
    return QVariantMap{{"name", QString::fromLatin1(name)}, {"kind", "mouse"}, {"button", QString::fromLatin1(button)}};
}

QVariant bindingsOf(QVariantList list) {
    return QVariantMap{{"bindings", list}};
}

using Sent = std::vector<std::string>;

// A modifier key can be a binding by itself. Code 61 means the right Alt only, so the left one
// must send nothing.
TEST(GlobalInputEngine, LoneRightAltFollowsItsOwnKeyOnly) {
    EngineRig rig;
    ASSERT_EQ(rig.engine.watch(bindingsOf({keyBinding("pushToTalk", 61, 0, false)})), "watching");
    rig.key(kXAltLeft, true);
    rig.key(kXAltLeft, false);
    EXPECT_EQ(rig.take(), Sent{});
    rig.key(kXControlLeft, true);  // other modifiers held do not matter
    rig.key(kXAltRight, true);
    rig.key(kXAltRight, true);  // a repeat
    EXPECT_EQ(rig.take(), Sent{"pressed pushToTalk"});
    // The binding asks for no modifiers, so letting Control go changes nothing; only the bound
    // key's own key-up releases it.
    rig.key(kXControlLeft, false);
    EXPECT_EQ(rig.take(), Sent{});
    rig.key(kXAltRight, false);
    EXPECT_EQ(rig.take(), Sent{"released pushToTalk"});
}

// Loose bindings need their modifiers to be held and allow extra ones; losing a needed one
// releases them. Exact bindings want just their modifiers at the key-down and then hold until the
// key itself goes up. In both, only the key-down of the main key can press, so adding Control
// after Space does nothing.
TEST(GlobalInputEngine, ModifiersPressAndReleaseByExactness) {
    struct Case {
        const char* name;
        bool exact;
        // Edges as key code and down flag, played in order. In the third case Control down and
        // Space down press, Control up sends nothing, the repeated Space down sends nothing, and
        // Space up releases.
        std::vector<std::pair<uint32_t, bool>> edges;
        Sent sent;
    };
    const Case cases[] = {
        {"loose: extra Shift allowed, Control up releases",
         false,
         {{kXControlLeft, true}, {kXShiftLeft, true}, {kXSpace, true}, {kXControlLeft, false}, {kXSpace, false}},
         {"pressed b", "released b"}},
        {"exact: extra Shift refuses",
         true,
         {{kXControlLeft, true}, {kXShiftLeft, true}, {kXSpace, true}, {kXSpace, false}},
         {}},
        {"exact: Control up keeps it, key-up releases",
         true,
         {{kXControlLeft, true}, {kXSpace, true}, {kXControlLeft, false}, {kXSpace, true}, {kXSpace, false}},
         {"pressed b", "released b"}},
        {"loose: Space before Control does not press",
         false,
         {{kXSpace, true}, {kXControlLeft, true}, {kXSpace, false}},
         {}},
        {"exact: repeats never press again",
         true,
         {{kXControlLeft, true}, {kXSpace, true}, {kXSpace, true}, {kXSpace, true}},
         {"pressed b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, because some cases end with keys still held.
        EngineRig rig;
        ASSERT_EQ(rig.engine.watch(bindingsOf({keyBinding("b", 49, kControlBit, c.exact)})), "watching");
        for (auto [keycode, down] : c.edges) rig.key(keycode, down);
        EXPECT_EQ(rig.take(), c.sent);
    }
}

// Bindings may share a key and modifiers. One edge moves both, in the order of the watch list, for
// presses and releases alike.
TEST(GlobalInputEngine, TwoBindingsOnOneKeyMoveTogether) {
    EngineRig rig;
    ASSERT_EQ(rig.engine.watch(bindingsOf({keyBinding("mute", 46, kControlBit | kShiftBit, true),
                                           keyBinding("deafen", 46, kControlBit | kShiftBit, true)})),
              "watching");
    rig.key(kXControlLeft, true);
    rig.key(kXShiftLeft, true);
    rig.key(kXM, true);
    rig.key(kXM, false);
    EXPECT_EQ(rig.take(), (Sent{"pressed mute", "pressed deafen", "released mute", "released deafen"}));
}

TEST(GlobalInputEngine, SideButtonsPressAndRelease) {
    EngineRig rig;
    ASSERT_EQ(rig.engine.watch(bindingsOf({mouseBinding("back", "back"), mouseBinding("forward", "forward")})),
              "watching");
    // Button 1 is in neither binding, so this edge sends nothing.
    rig.engine.buttonEdge(1, true);
    rig.engine.buttonEdge(kForwardButton, true);
    rig.engine.buttonEdge(kForwardButton, false);
    rig.engine.buttonEdge(kBackButton, true);
    EXPECT_EQ(rig.take(), (Sent{"pressed forward", "released forward", "pressed back"}));
}

// A held binding is checked every 250 ms and let go after two misses in a row. Here the key is
// down at 250, missed once at 500, which sends nothing yet, and missed again at 750, which sends
// the release.
TEST(GlobalInputEngine, ALostKeyUpIsMadeGoodAtTheSecondMissedPoll) {
    EngineRig rig;
    ASSERT_EQ(rig.engine.watch(bindingsOf({keyBinding("pushToTalk", 49, 0, false)})), "watching");
    rig.key(kXSpace, true);
    rig.clock.advance(250);             // still down
    rig.input.keysDown.erase(kXSpace);  // the key-up never arrives
    rig.clock.advance(250);
    EXPECT_EQ(rig.take(), Sent{"pressed pushToTalk"});
    rig.clock.advance(250);
    EXPECT_EQ(rig.take(), Sent{"released pushToTalk"});
    // With nothing held the poll must stop; -1 means that no timer is waiting.
    EXPECT_EQ(rig.clock.msUntilNextTimer(), -1);
    // The key counts as up again: the next key-down presses.
    rig.key(kXSpace, true);
    EXPECT_EQ(rig.take(), Sent{"pressed pushToTalk"});
}

TEST(GlobalInputEngine, AKeyUpDeliveredWhileThePollAsksReleasesOnce) {
    EngineRig rig;
    ASSERT_EQ(rig.engine.watch(bindingsOf({keyBinding("pushToTalk", 49, 0, false)})), "watching");
    rig.key(kXSpace, true);
    // Clears the state without an edge, so the engine still takes the key for held and the poll at
    // 250 counts a first miss.
    rig.input.keysDown.clear();
    rig.clock.advance(250);  // one miss
    // The real key-up arrives in the middle of the second poll. The engine releases on that edge,
    // and the poll, which then finds its second miss, must see that the binding is no longer held,
    // or the release would be sent twice.
    rig.input.onAsk = [&rig] { rig.engine.keyEdge(kXSpace, false); };
    rig.clock.advance(250);
    EXPECT_EQ(rig.take(), (Sent{"pressed pushToTalk", "released pushToTalk"}));
}

TEST(GlobalInputEngine, ASideButtonUpLostIsMadeGoodByThePoll) {
    EngineRig rig;
    ASSERT_EQ(rig.engine.watch(bindingsOf({mouseBinding("pushToTalk", "back")})), "watching");
    // The rig has no helper that keeps button state, so the button is put in by hand; without this
    // the polls would take the press for a lost one.
    rig.input.buttonsDown.insert(kBackButton);
    rig.engine.buttonEdge(kBackButton, true);
    // 500 ms covers two polls, enough to release if the button were not found down.
    rig.clock.advance(500);
    EXPECT_EQ(rig.take(), Sent{"pressed pushToTalk"});
    rig.input.buttonsDown.clear();
    // Two polls and two misses, so the release comes within this one step.
    rig.clock.advance(500);
    EXPECT_EQ(rig.take(), Sent{"released pushToTalk"});
}

// Held bindings must not stay pressed when the engine is told to let go or is given another list,
// since their own key-up may then go unnoticed.
TEST(GlobalInputEngine, ReleaseAllAndANewWatchLetEveryHeldBindingGo) {
    EngineRig rig;
    ASSERT_EQ(rig.engine.watch(bindingsOf({keyBinding("pushToTalk", 49, 0, false), mouseBinding("mute", "back")})),
              "watching");
    rig.key(kXSpace, true);
    rig.engine.buttonEdge(kBackButton, true);
    rig.engine.releaseAll();
    EXPECT_EQ(rig.take(), (Sent{"pressed pushToTalk", "pressed mute", "released pushToTalk", "released mute"}));
    EXPECT_EQ(rig.clock.msUntilNextTimer(), -1);

    // The binding was already released, so this up edge sends nothing; it only lets the next down
    // edge count as a new press.
    rig.engine.buttonEdge(kBackButton, false);
    rig.engine.buttonEdge(kBackButton, true);
    // An empty list is refused, yet the old watch ends first: the held binding is released and
    // listening stops, so a failed watch does not leave the earlier bindings in place.
    EXPECT_EQ(rig.engine.watch(bindingsOf({})), "failed");
    EXPECT_EQ(rig.take(), (Sent{"pressed mute", "released mute"}));
    EXPECT_FALSE(rig.engine.watching());
    EXPECT_FALSE(rig.input.listening);
}

// Covers arguments that are no map or have no bindings, and entries with a missing or empty name,
// an unknown kind or button, or a code given as text. In the last case one good entry does not
// save the list: a single unreadable entry fails the whole watch.
TEST(GlobalInputEngine, UnreadableWatchesFailAndWatchNothing) {
    const QVariant cases[] = {
        QVariant(),
        QVariantMap{},
        bindingsOf({}),
        bindingsOf({QVariantMap{{"kind", "key"}, {"code", 49}}}),
        bindingsOf({QVariantMap{{"name", ""}, {"kind", "key"}, {"code", 49}}}),
        bindingsOf({QVariantMap{{"name", "a"}, {"kind", "wheel"}}}),
        bindingsOf({QVariantMap{{"name", "a"}, {"kind", "key"}, {"code", "49"}}}),
        bindingsOf({QVariantMap{{"name", "a"}, {"kind", "mouse"}, {"button", "middle"}}}),
        bindingsOf({keyBinding("a", 49, 0, false), QVariant(3)}),
    };
    for (const QVariant& arguments : cases) {
        EngineRig rig;
        EXPECT_EQ(rig.engine.watch(arguments), "failed");
        EXPECT_FALSE(rig.engine.watching());
    }
}

// A code that matches no key is not an unreadable entry: the watch succeeds, that binding stays
// silent, and the one beside it still works.
TEST(GlobalInputEngine, AnUnknownCodeIsWatchedHarmlessly) {
    EngineRig rig;
    ASSERT_EQ(rig.engine.watch(bindingsOf({keyBinding("a", 70000, 0, false), keyBinding("b", 49, 0, false)})),
              "watching");
    rig.key(kXSpace, true);
    EXPECT_EQ(rig.take(), Sent{"pressed b"});
}

TEST(GlobalInputEngine, WithoutRawInputWatchFailsAndPermissionIsRefused) {
    EngineRig rig;
    EXPECT_EQ(rig.engine.permission(), "allowed");
    // The same engine goes from allowed to refused, so availability is asked again each time and
    // not remembered from the start.
    rig.input.here = false;
    EXPECT_EQ(rig.engine.watch(bindingsOf({keyBinding("a", 49, 0, false)})), "failed");
    EXPECT_EQ(rig.engine.permission(), "refused");
}

}  // namespace
}  // namespace kavru::global_input
