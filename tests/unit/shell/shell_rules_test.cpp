/*
 * Checks the rules that decide what the shell shows: pane layout by width, docked furniture by
 * location, the lock cover, key chords and account labels, and then the objects that react to the
 * router, session and calls. The plain functions are called directly with values on both sides of
 * each boundary. The cubit, the incoming call observer and the voice bar host run on a test loop
 * with fakes: a test changes a fake, calls drain() so that queued notifications run, and then
 * reads the result. These objects share one Router with the test, so its page stack, top location
 * and current branch show what they did.
 */
#include "features/shell/call_overlays.h"
#include "features/shell/content_panes.h"
#include "features/shell/shell_cubit.h"
#include "features/shell/shell_routes.h"
#include "features/shell/shell_rules.h"
#include "tests/fakes/shell/fake_auth_session.h"
#include "tests/fakes/shell/fake_shell_sources.h"
#include "tests/support/loop_test.h"

namespace kavru::shell::test {
namespace {

using calls::CallState;

// Entries are kept per view, not per conversation, so "c1" counts as shown for as long as at least
// one view has it. That is why forgetting a leaves showsConversation("c1") true: b still holds it.
TEST(ContentPanes, RecordsPerViewAndNotifiesOnlyOnChange) {
    ContentPanes panes;
    int notified = 0;
    QObject::connect(&panes, &ContentPanes::changed, [&] { ++notified; });
    // The two ints only lend their addresses as view identities; their values are not read.
    int a = 0;
    int b = 0;
    panes.record(&a, PaneKind::conversation, "c1");
    panes.record(&a, PaneKind::conversation, "c1");  // the same selection rebuilt
    EXPECT_EQ(notified, 1);
    panes.record(&b, PaneKind::conversation, "c1");  // a second view of the same conversation
    panes.forget(&a);
    EXPECT_TRUE(panes.showsConversation("c1"));
    EXPECT_FALSE(panes.showsChannel("c1"));
    panes.record(&b, PaneKind::channel, "c1");  // switched in one step
    // One from the first record, then one each for the record of b, the forget of a and the switch
    // of b to a channel. The switch replaces b's entry with a single notification, so a listener
    // sees no moment in between with neither pane.
    EXPECT_EQ(notified, 4);
    EXPECT_FALSE(panes.showsConversation("c1"));
    EXPECT_TRUE(panes.showsChannel("c1"));
    panes.forget(&b);
    panes.forget(&b);  // no entry: no notification
    EXPECT_EQ(notified, 5);
    EXPECT_FALSE(panes.showsChannel("c1"));
}

// Each threshold is the smallest width that still gets the wider layout: for the chat workspace
// 1000 is docked and 760 is split. Widths are compared as fractions without rounding, so 999.9 is
// not yet docked and 759.9 is already single.
TEST(PaneLayout, ThresholdsOfEachScreen) {
    EXPECT_EQ(paneLayoutFor(1000, kChatWorkspacePanes), PaneLayout::docked);
    EXPECT_EQ(paneLayoutFor(999.9, kChatWorkspacePanes), PaneLayout::split);
    EXPECT_EQ(paneLayoutFor(760, kChatWorkspacePanes), PaneLayout::split);
    EXPECT_EQ(paneLayoutFor(759.9, kChatWorkspacePanes), PaneLayout::single);
    EXPECT_EQ(paneLayoutFor(960, kServerWorkspacePanes), PaneLayout::docked);
    EXPECT_EQ(paneLayoutFor(720, kServerWorkspacePanes), PaneLayout::split);
    EXPECT_EQ(paneLayoutFor(719, kSettingsPanes), PaneLayout::single);
    EXPECT_EQ(paneLayoutFor(959, kServerRolesPanes), PaneLayout::split);
}

// Both the location and the size count, and a page below another can differ from its parent: at
// medium size "/settings" docks one of the two pieces and "/settings/about" docks both.
TEST(VoiceBarHost, FurnitureByTopLocation) {
    struct Case {
        const char* location;
        ShellSize size;
        DockedFurniture expected;
    };
    const Case cases[] = {
        {"/calls/active", ShellSize::medium, {false, false}}, {"/home", ShellSize::compact, {false, false}},
        {"/servers/abc", ShellSize::compact, {false, false}}, {"/settings", ShellSize::medium, {true, false}},
        {"/voice/room", ShellSize::medium, {true, false}},    {"/settings/about", ShellSize::medium, {true, true}},
        {"/chat/c1", ShellSize::compact, {true, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(furnitureFor(c.location, c.size), c.expected) << c.location;
    // With no keyboard the result is the larger of the page's own padding and the furniture's
    // height, not their sum: 10 and 56 give 56, 80 and 56 give 80. With the keyboard at 300 the
    // furniture no longer counts and the page's own 10 comes back.
    EXPECT_EQ(clearedBottomPadding(10, 56, 0), 56);
    EXPECT_EQ(clearedBottomPadding(80, 56, 0), 80);
    EXPECT_EQ(clearedBottomPadding(10, 56, 300), 10);  // under an on-screen keyboard
    EXPECT_EQ(clearedBottomPadding(10, 0, 0), 10);
}

// A call screen stays uncovered even while locked, so that a ringing call can be seen there.
TEST(LockScreenCover, CoversOnlyWhileLockedAndNotOnACallScreen) {
    EXPECT_TRUE(coversApplication(true, "/home"));
    EXPECT_FALSE(coversApplication(true, "/calls/incoming"));
    EXPECT_FALSE(coversApplication(false, "/home"));
}

// A digit chord carries the digit less one as its index, so 1 gives 0 and 9 gives 8; 0 gives no
// chord at all. The command menu has no index and carries -1. The platform's primary modifier is
// passed in, so both kinds can be tested on one machine.
TEST(ShellChords, ExactChordsOnly) {
    const auto ctrl = Qt::ControlModifier;
    const auto control = PrimaryModifier::control;
    EXPECT_EQ(shellChordOf(control, Qt::Key_K, ctrl), (ShellChord{ShellChord::commandMenu, -1}));
    EXPECT_EQ(shellChordOf(control, Qt::Key_1, ctrl), (ShellChord{ShellChord::destination, 0}));
    EXPECT_EQ(shellChordOf(control, Qt::Key_4, ctrl), (ShellChord{ShellChord::destination, 3}));
    EXPECT_EQ(shellChordOf(control, Qt::Key_9, ctrl), (ShellChord{ShellChord::destination, 8}));
    // Qt adds KeypadModifier for keys of the number pad, so it has to be ignored for those digits
    // to work. Shift and Alt, in contrast, make it a different chord, as the next two checks show.
    EXPECT_EQ(shellChordOf(control, Qt::Key_1, ctrl | Qt::KeypadModifier), (ShellChord{ShellChord::destination, 0}));
    EXPECT_EQ(shellChordOf(control, Qt::Key_K, ctrl | Qt::ShiftModifier), ShellChord{});
    EXPECT_EQ(shellChordOf(control, Qt::Key_1, ctrl | Qt::AltModifier), ShellChord{});
    EXPECT_EQ(shellChordOf(control, Qt::Key_1, Qt::NoModifier), ShellChord{});
    EXPECT_EQ(shellChordOf(control, Qt::Key_0, ctrl), ShellChord{});
    EXPECT_EQ(shellChordOf(PrimaryModifier::command, Qt::Key_K, Qt::MetaModifier),
              (ShellChord{ShellChord::commandMenu, -1}));
}

TEST(AccountLabel, NameElseIdCutAtTwelve) {
    EXPECT_FALSE(accountLabelOf(session::AuthInitial{}).has_value());
    EXPECT_FALSE(accountLabelOf(session::SignedOut{}).has_value());
    // Twelve characters fit and stay whole; the thirteenth is what causes the cut, leaving the
    // first twelve plus one ellipsis character.
    EXPECT_EQ(accountLabelOf(session::Authenticated{"abcdefghijkl", 1, std::nullopt, false}), "abcdefghijkl");
    EXPECT_EQ(accountLabelOf(session::Authenticated{"abcdefghijklm", 1, std::nullopt, false}),
              QString("abcdefghijkl") + QChar(0x2026));
    EXPECT_EQ(accountLabelOf(session::Authenticated{"abcdefghijklm", 1, QString(""), false}),
              QString("abcdefghijkl") + QChar(0x2026));
    EXPECT_EQ(accountLabelOf(session::Authenticated{"id", 1, QString("deniz"), true}), "deniz");
}

class ShellCubitTest : public kavru::test::LoopTest {
protected:
    FakeAuthSession auth;
    RouteScreens screens;
    // Built from auth and screens, so it must be declared after them: members are constructed in
    // this order and destroyed in reverse.
    Router router{auth, screens};
    FakeShellSources sources;
};

TEST_F(ShellCubitTest, BadgesFollowTheirSources) {
    auth.signIn("u1");
    drain();
    ShellCubit cubit(router, auth, sources);
    EXPECT_EQ(cubit.state().chatsBadge, 0);  // list still loading
    // The last number of each row is what adds up: 2 and 5 give the 7 expected below, while the 3
    // in the second row is not counted.
    sources.conversationRows =
        std::vector<ShellConversation>{{"c1", "A", false, "u2", {}, {}, 2}, {"c2", "B", true, {}, 3, {}, 5}};
    // Only the count badge contributes to the sum: 4 from the first server and nothing from the
    // dot of the second, so serversBadge is 4.
    sources.serverRows = std::vector<ShellServer>{{"s1", "One", {}, {}, {}, ServerBadgeKind::count, 4},
                                                  {"s2", "Two", {}, {}, {}, ServerBadgeKind::dot, 0}};
    sources.requests = 1;
    sources.changed();
    drain();
    EXPECT_EQ(cubit.state().chatsBadge, 7);
    EXPECT_EQ(cubit.state().serversBadge, 4);
    EXPECT_EQ(cubit.state().friendsBadge, 1);
    EXPECT_EQ(cubit.state().servers.size(), 2u);
    // Switching badges off clears both the sum and each server's own mark, but leaves the servers
    // listed.
    sources.badges = false;
    sources.changed();
    drain();
    EXPECT_EQ(cubit.state().serversBadge, 0);
    EXPECT_EQ(cubit.state().servers[1].badge, ServerBadgeKind::none);
    // The source still holds both rows here; the cubit must hide them by itself once serverHolders
    // is false.
    sources.serverHolders = false;
    sources.changed();
    drain();
    EXPECT_FALSE(cubit.state().showsServers);
    EXPECT_TRUE(cubit.state().servers.empty());
}

// go() returns true only when the asked branch is already the current one, and then takes it back
// to its root. Coming from another branch it returns false and the branch reopens where it was
// left, here at "/servers/abc".
TEST_F(ShellCubitTest, ReselectionResetsTheBranchAndTilesOpenServers) {
    auth.signIn("u1");
    drain();
    ShellCubit cubit(router, auth, sources);
    router.go("/servers/abc", QString("args"));
    EXPECT_FALSE(cubit.go(0));
    EXPECT_FALSE(cubit.go(2));
    EXPECT_EQ(router.topLocation(), "/servers/abc");
    EXPECT_TRUE(cubit.go(2));
    EXPECT_EQ(router.topLocation(), "/servers");
    // Leaves the servers branch first, so that the branch check below proves that openServer()
    // switches to it besides selecting the server.
    cubit.go(1);
    cubit.openServer("s9");
    EXPECT_EQ(sources.selected, "s9");
    EXPECT_EQ(router.currentBranch(), 2);
    drain();
    EXPECT_EQ(cubit.state().selectedServerId, "s9");
    EXPECT_EQ(cubit.state().accountLabel, "u1");
    cubit.serverStripCreated();
    cubit.serverStripCreated();  // the rail came back: again
    EXPECT_EQ(sources.loads, 2);
}

class IncomingCallTest : public kavru::test::LoopTest {
protected:
    void SetUp() override {
        auth.signIn("u1");
        drain();
    }
    int incomingPages() const {
        int count = 0;
        // Adds the comparison as 0 or 1, so pages anywhere in the stack count, not just the top
        // one.
        for (const RoutePage* page : router.pages()) count += page->location == "/calls/incoming";
        return count;
    }
    FakeAuthSession auth;
    RouteScreens screens;
    Router router{auth, screens};
    FakeCallWatch calls;
};

// Two ringing notifications in a row may not stack two pages. The observer must still notice that
// its page was closed, because the next ringing notification has to bring it back.
TEST_F(IncomingCallTest, OnePushPerRingingAndAgainAfterACloseWhileRinging) {
    IncomingCallObserver observer(calls, router);
    observer.shown();
    calls.set(CallState::incomingRinging);
    calls.set(CallState::incomingRinging);
    drain();
    EXPECT_EQ(incomingPages(), 1);
    router.pop();  // closed by the user while it still rings
    EXPECT_EQ(incomingPages(), 0);
    calls.set(CallState::incomingRinging);
    drain();
    EXPECT_EQ(incomingPages(), 1);
    calls.set(CallState::active);
    drain();
    router.pop();
    calls.set(CallState::incomingRinging);  // a new call rings
    drain();
    EXPECT_EQ(incomingPages(), 1);
}

TEST_F(IncomingCallTest, AlreadyRingingPushesAfterTheFirstFrame) {
    // Written straight into the fake, without a notification, so the observer meets a call that
    // was ringing before it existed.
    calls.current.state = CallState::incomingRinging;
    IncomingCallObserver observer(calls, router);
    calls.set(CallState::incomingRinging);
    drain();
    EXPECT_EQ(incomingPages(), 0);
    // shown() pushes at once, with no drain in between, and a second call adds no second page.
    observer.shown();
    observer.shown();
    EXPECT_EQ(incomingPages(), 1);
}

TEST_F(IncomingCallTest, VoiceBarHostDocksByLocationAndState) {
    FakeVoiceRoom room;
    NoVoiceFurniture voice;
    VoiceBarHostFacade host(router, calls, room, voice);
    int changes = 0;
    QObject::connect(&host, &VoiceBarHostFacade::changed, [&] { ++changes; });
    router.push("/settings/about");
    EXPECT_TRUE(host.docksCallStrip(false));
    EXPECT_TRUE(host.docksVoiceBar(false));
    EXPECT_FALSE(host.callUp());
    calls.set(CallState::connecting);
    room.set(true);
    drain();
    EXPECT_TRUE(host.callUp());
    EXPECT_TRUE(host.voiceBarUp());
    // One change each is due from the push, the call state and the voice room; more are allowed,
    // since repeated notifications do no harm here.
    EXPECT_GE(changes, 3);
    router.pop();
    EXPECT_FALSE(host.docksCallStrip(true));  // the shell's tab bar shows them
    // Without a call engine no call comes up, so no strip shows.
    NoCalls none;
    VoiceBarHostFacade noCalls(router, none, room, voice);
    EXPECT_FALSE(noCalls.callUp());
}

}  // namespace
}  // namespace kavru::shell::test
