// The application's side of the host's shortcut watch: binding maps, one
// synchronisation at a time folding later requests, what the host is known
// to hear, presses from the host and the permission answers.

#include "core/calls/global_shortcut.h"

#include "tests/support/loop_test.h"
#include "tests/unit/calls/shortcut_fakes.h"

#include <gtest/gtest.h>

namespace kavru::calls {
namespace {

using test::ScriptedShortcutHost;

KeyShortcut globalKeyOf(uint32_t usage, ShortcutModifiers modifiers) {
    return KeyShortcut{usage, std::move(modifiers), std::nullopt};
}

// The application's shortcut and the scripted host sit on the two ends of one linked pair of
// messengers, so calls and presses cross it as they would between the application and its host.
// The members are built in the order written: the link has to exist before the host and the
// shortcut that use it.
class GlobalShortcutTest : public kavru::test::LoopTest {
protected:
    LinkedMessengers link;
    ScriptedShortcutHost host{link.host()};
    AppResumes resumes;
    GlobalShortcut shortcut{link.app(), resumes};

    // Waits until the bind has finished, so it cannot be used while the host holds its answers
    // back; those tests spawn the bind instead.
    void bindNow(GlobalAction action, std::optional<VoiceShortcut> to) {
        runTask(shortcut.bind(action, std::move(to)));
    }
};

TEST(GlobalShortcutMaps, DescribeKeysByMacCodeAndButtonsByName) {
    struct Case {
        const char* name;
        GlobalAction action;
        VoiceShortcut shortcut;
        std::optional<QVariantMap> map;
    };
    // The modifiers add up as bits: Control alone gives 1, Alt with Shift gives 6, and all four
    // give 15, which leaves 8 for Meta. Push-to-talk is described with exact false, mute and
    // deafen with exact true. A key that has no macOS code gives no map at all.
    const Case cases[] = {
        {"push-to-talk on Control+Space", GlobalAction::pushToTalk,
         globalKeyOf(hid::space, {ShortcutModifier::control}),
         QVariantMap{{"name", "pushToTalk"}, {"exact", false}, {"kind", "key"}, {"code", 49}, {"modifiers", 1}}},
        {"mute on every modifier with M", GlobalAction::mute,
         globalKeyOf(hid::m, {ShortcutModifier::control, ShortcutModifier::alt, ShortcutModifier::shift,
                              ShortcutModifier::meta}),
         QVariantMap{{"name", "mute"}, {"exact", true}, {"kind", "key"}, {"code", 46}, {"modifiers", 15}}},
        {"deafen on Alt+Shift+right Alt", GlobalAction::deafen,
         globalKeyOf(hid::altRight, {ShortcutModifier::alt, ShortcutModifier::shift}),
         QVariantMap{{"name", "deafen"}, {"exact", true}, {"kind", "key"}, {"code", 61}, {"modifiers", 6}}},
        {"a side button", GlobalAction::pushToTalk, MouseShortcut{MouseSideButton::forward},
         QVariantMap{{"name", "pushToTalk"}, {"exact", false}, {"kind", "mouse"}, {"button", "forward"}}},
        {"a key without a macOS code", GlobalAction::pushToTalk, globalKeyOf(hid::key(0x46), {}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describeBinding(c.action, c.shortcut), c.map);
    }
}

// Four binds lead to two calls. The first sends watch, the repeated and the unbound ones send
// nothing, and removing the last binding sends unwatch. After that the watch result is empty
// again, not a leftover from the earlier watch.
TEST_F(GlobalShortcutTest, WatchingMakesTheHostHeardAndRemovingAllUnwatches) {
    bindNow(GlobalAction::pushToTalk, globalKeyOf(hid::space, {}));
    EXPECT_EQ(shortcut.hearing().value(), GlobalActions{GlobalAction::pushToTalk});
    bindNow(GlobalAction::pushToTalk, globalKeyOf(hid::space, {}));  // the same: nothing sent
    bindNow(GlobalAction::mute, std::nullopt);                       // not bound: nothing sent
    bindNow(GlobalAction::pushToTalk, std::nullopt);
    EXPECT_EQ(host.methods(), (std::vector<std::string>{"watch", "unwatch"}));
    EXPECT_TRUE(shortcut.hearing().value().empty());
    EXPECT_EQ(shortcut.watchResult(), std::nullopt);
}

TEST_F(GlobalShortcutTest, AKeyWithoutMacCodeIsLeftOutAndNeverHeard) {
    // The only binding cannot be described, so there is nothing to watch and the host is told to
    // unwatch.
    bindNow(GlobalAction::pushToTalk, globalKeyOf(hid::key(0x46), {}));
    bindNow(GlobalAction::mute, globalKeyOf(hid::m, {ShortcutModifier::control}));
    ASSERT_EQ(host.methods(), (std::vector<std::string>{"unwatch", "watch"}));
    // Push-to-talk is still bound, but it is left out of the map list and so also out of what is
    // heard.
    EXPECT_EQ(ScriptedShortcutHost::namesOf(host.calls.back()), std::vector<std::string>{"mute"});
    EXPECT_EQ(shortcut.hearing().value(), GlobalActions{GlobalAction::mute});
}

TEST_F(GlobalShortcutTest, RequestsDuringASyncFoldIntoOnePassWithTheNewestBindings) {
    // From here the host keeps its answers open in a list until the test completes them.
    host.holding = true;
    spawn(shortcut.bind(GlobalAction::pushToTalk, globalKeyOf(hid::space, {})), "first");
    drain();
    spawn(shortcut.bind(GlobalAction::mute, globalKeyOf(hid::m, {ShortcutModifier::control})), "second");
    spawn(shortcut.bind(GlobalAction::deafen, globalKeyOf(hid::d, {ShortcutModifier::control})), "third");
    drain();
    // The second and third binds wait for the first answer and do not send calls of their own.
    ASSERT_EQ(host.calls.size(), 1u);
    // The first answer arrives after newer requests: it does not set what is heard.
    host.held.front().complete(QStringLiteral("watching"));
    drain();
    EXPECT_TRUE(shortcut.hearing().value().empty());
    // One more call carries all three bindings, so the two waiting requests were folded into a
    // single pass.
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(ScriptedShortcutHost::namesOf(host.calls.back()),
              (std::vector<std::string>{"pushToTalk", "mute", "deafen"}));
    // No newer request has come in since this call, so its answer counts and all three actions
    // become heard.
    host.held.back().complete(QStringLiteral("watching"));
    drain();
    EXPECT_EQ(shortcut.hearing().value(),
              (GlobalActions{GlobalAction::pushToTalk, GlobalAction::mute, GlobalAction::deafen}));
    EXPECT_EQ(host.calls.size(), 2u);
}

TEST_F(GlobalShortcutTest, AnswersOtherThanWatchingLeaveNothingHeard) {
    struct Case {
        QVariant answer;
        ShortcutWatch read;
    };
    // An answer that is not text, such as the number 7, reads as failed.
    const Case cases[] = {{QStringLiteral("noPermission"), ShortcutWatch::noPermission},
                          {QStringLiteral("failed"), ShortcutWatch::failed},
                          {QVariant(7), ShortcutWatch::failed}};
    uint32_t key = hid::a;
    for (const Case& c : cases) {
        host.watchAnswer = c.answer;
        // Each round takes the next key, because binding the same key again would send nothing and
        // leave the earlier result standing.
        bindNow(GlobalAction::pushToTalk, globalKeyOf(key++, {}));
        EXPECT_EQ(shortcut.watchResult(), c.read);
        EXPECT_TRUE(shortcut.hearing().value().empty());
    }
}

// The binding is kept although the host refused it. Only a resume delivered as true sends it
// again, and only while it is not yet heard: one call after false, two after true, and still two
// after the next true.
TEST_F(GlobalShortcutTest, NoPermissionThenResumeSendsTheBindingsAgain) {
    host.watchAnswer = QStringLiteral("noPermission");
    bindNow(GlobalAction::pushToTalk, globalKeyOf(hid::space, {}));
    host.watchAnswer = QStringLiteral("watching");
    resumes.deliver(false);
    drain();
    EXPECT_EQ(host.calls.size(), 1u);
    resumes.deliver(true);
    drain();
    EXPECT_EQ(host.methods(), (std::vector<std::string>{"watch", "watch"}));
    EXPECT_EQ(shortcut.hearing().value(), GlobalActions{GlobalAction::pushToTalk});
    // Heard now: resuming again sends nothing.
    resumes.deliver(true);
    drain();
    EXPECT_EQ(host.calls.size(), 2u);
}

// An unknown action ("talk") and an unknown method ("held") are dropped without a press. The two
// left arrive in order, with true for pressed and false for released.
TEST_F(GlobalShortcutTest, HostPressesOfKnownActionsOnly) {
    std::vector<GlobalPress> presses;
    // The listener writes into the vector above, and the subscription has to be kept for as long
    // as presses are wanted.
    Subscription listening = shortcut.presses().listen([&](const GlobalPress& p) { presses.push_back(p); });
    host.send("pressed", "mute");
    host.send("pressed", "talk");
    host.send("held", "mute");
    host.send("released", "mute");
    drain();
    EXPECT_EQ(presses, (std::vector<GlobalPress>{{GlobalAction::mute, true}, {GlobalAction::mute, false}}));
}

// Asking and requesting read the host's answer in the same way, and an empty answer counts as
// refused.
TEST_F(GlobalShortcutTest, PermissionAnswers) {
    struct Case {
        QVariant answer;
        InputMonitoring read;
    };
    for (const Case& c :
         {Case{QStringLiteral("allowed"), InputMonitoring::allowed},
          Case{QStringLiteral("reopen"), InputMonitoring::reopen},
          Case{QStringLiteral("refused"), InputMonitoring::refused}, Case{QVariant(), InputMonitoring::refused}}) {
        host.other = c.answer;
        EXPECT_EQ(runTask(shortcut.inputMonitoring()), c.read);
        EXPECT_EQ(runTask(shortcut.requestInputMonitoring()), c.read);
    }
    // Without a messenger there is no host to ask, so no permission is needed.
    GlobalShortcut none(nullptr, resumes);
    EXPECT_EQ(runTask(none.inputMonitoring()), InputMonitoring::notNeeded);
}

}  // namespace
}  // namespace kavru::calls
