/*
 * Checks the functions that turn the state of a call or voice session into a tone, a title or the
 * content of a notification. The tests are mostly tables of inputs and expected results, passed
 * straight to the functions with no event loop or fakes. Texts are compared word for word in
 * English and Turkish, so a changed translation has to be changed here too.
 */
#include "core/calls/call_texts.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace kavru::calls {
namespace {

const AppLocalizations& callTextsTestEn() {
    return lookupAppLocalizations(QStringLiteral("en"));
}
const AppLocalizations& callTextsTestTr() {
    return lookupAppLocalizations(QStringLiteral("tr"));
}

// Sets just the two fields that vary in the tone tests; the rest of the session keeps its
// defaults.
CallSession callTextsTestSession(CallState state, CallEndReason reason) {
    CallSession s;
    s.state = state;
    s.endReason = reason;
    return s;
}

// The tone depends on the change, not just on the new state. An outgoing ring that is declined,
// busy, unreachable or refused gives the busy tone, and one that times out gives the ended tone.
// Cancelling it or failing to connect is silent, and so is an end that follows idle or ended.
TEST(CallTextsTest, ToneForAChangeOfTheSession) {
    using S = CallState;
    using R = CallEndReason;
    struct {
        S previous;
        S now;
        R reason;
        std::optional<CallTone> expected;
    } const cases[] = {
        {S::connecting, S::active, R::none, CallTone::connected},
        {S::active, S::active, R::none, std::nullopt},
        {S::outgoingRinging, S::ended, R::declined, CallTone::busy},
        {S::outgoingRinging, S::ended, R::busy, CallTone::busy},
        {S::outgoingRinging, S::ended, R::unreachable, CallTone::busy},
        {S::outgoingRinging, S::ended, R::refused, CallTone::busy},
        {S::outgoingRinging, S::ended, R::ringTimeout, CallTone::ended},
        {S::outgoingRinging, S::ended, R::cancelled, std::nullopt},
        {S::outgoingRinging, S::ended, R::connectFailed, std::nullopt},
        {S::outgoingRinging, S::connecting, R::none, std::nullopt},
        {S::connecting, S::ended, R::hungUp, CallTone::ended},
        {S::active, S::ended, R::networkLost, CallTone::ended},
        {S::idle, S::ended, R::hungUp, std::nullopt},
        {S::ended, S::ended, R::hungUp, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toneFor(c.previous, callTextsTestSession(c.now, c.reason)), c.expected)
            << int(c.previous) << "->" << int(c.now) << "/" << int(c.reason);
    }
    // Ending while ringing in never plays a one-shot tone.
    for (int r = int(CallEndReason::none); r <= int(CallEndReason::refused); ++r) {
        // Walks the numeric range from none to refused. A reason added after refused would not be
        // covered until the loop's bound is moved.
        EXPECT_EQ(toneFor(CallState::incomingRinging, callTextsTestSession(CallState::ended, CallEndReason(r))),
                  std::nullopt)
            << r;
    }
    EXPECT_EQ(callToneWord(CallTone::connected), "connected");
    EXPECT_EQ(callToneWord(CallTone::ended), "ended");
    EXPECT_EQ(callToneWord(CallTone::busy), "busy");
}

// A missed voice call is titled simply as a missed call, while a ringing one does name the voice.
// The page title is the same for both kinds.
TEST(CallTextsTest, RingTitlesInBothLanguages) {
    EXPECT_EQ(incomingRingTitle(callTextsTestEn(), true), "Incoming video call");
    EXPECT_EQ(incomingRingTitle(callTextsTestEn(), false), "Incoming voice call");
    EXPECT_EQ(missedCallTitle(callTextsTestEn(), true), "Missed video call");
    EXPECT_EQ(missedCallTitle(callTextsTestEn(), false), "Missed call");
    EXPECT_EQ(incomingRingTitle(callTextsTestTr(), true), QString::fromUtf8("Gelen görüntülü arama"));
    EXPECT_EQ(incomingRingTitle(callTextsTestTr(), false), "Gelen sesli arama");
    EXPECT_EQ(missedCallTitle(callTextsTestTr(), true), QString::fromUtf8("Cevapsız görüntülü arama"));
    EXPECT_EQ(missedCallTitle(callTextsTestTr(), false), QString::fromUtf8("Cevapsız arama"));
    EXPECT_EQ(kRingingPageTitle.pick(callTextsTestEn()), QString::fromUtf8("Incoming call · Kavru"));
    EXPECT_EQ(kRingingPageTitle.pick(callTextsTestTr()), QString::fromUtf8("Gelen arama · Kavru"));
}

// Names are trimmed first and blank or absent ones left out, so the separator appears only between
// two real names: "  G " and " T  " give "G · T", but "G" and spaces give "G".
TEST(CallTextsTest, SessionNoticeTitleJoinsTheTrimmedNames) {
    struct {
        std::optional<QString> channel;
        std::optional<QString> server;
        const char* title;
    } const cases[] = {
        {"G", "T", "G · T"}, {"  G ", " T  ", "G · T"},        {"G", "  ", "G"}, {"G", std::nullopt, "G"},
        {"", "T", "T"},      {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto content = sessionNotificationFor(callTextsTestEn(), c.channel, true, false, false, c.server);
        ASSERT_TRUE(content);
        EXPECT_EQ(content->title, QString::fromUtf8(c.title));
    }
    // The flag after the channel name decides whether there is a notice at all; with false, even
    // two good names give none.
    EXPECT_EQ(sessionNotificationFor(callTextsTestEn(), "G", false, false, false, "T"), std::nullopt);
}

// Reconnecting wins over sharing for the line, yet the action to stop sharing stays on offer.
// Leave comes last in every case.
TEST(CallTextsTest, SessionNoticeLineAndActionsFollowTheSession) {
    using A = SessionNotificationAction;
    struct {
        bool reconnecting;
        bool sharing;
        const char* en;
        const char* tr;
        std::vector<A> actions;
    } const cases[] = {
        {false, false, "In voice", "Ses kanalında", {A::leave}},
        {false, true, "Sharing your screen", "Ekranını paylaşıyorsun", {A::stopSharing, A::leave}},
        {true, false, "Reconnecting…", "Yeniden bağlanılıyor…", {A::leave}},
        {true, true, "Reconnecting…", "Yeniden bağlanılıyor…", {A::stopSharing, A::leave}},
    };
    for (const auto& c : cases) {
        const auto en = sessionNotificationFor(callTextsTestEn(), "G", true, c.reconnecting, c.sharing, "T");
        const auto tr = sessionNotificationFor(callTextsTestTr(), "G", true, c.reconnecting, c.sharing, "T");
        ASSERT_TRUE(en && tr);
        EXPECT_EQ(en->line, QString::fromUtf8(c.en));
        EXPECT_EQ(tr->line, QString::fromUtf8(c.tr));
        EXPECT_EQ(en->actions, c.actions);
        EXPECT_EQ(en->face, SessionFace::channel);
    }
    const auto sharing = sessionNotificationFor(callTextsTestEn(), "G", true, false, true, "T");
    // Comparing the whole map also proves that it has no further keys, and that the actions are
    // passed as wire names in their order.
    const QVariantMap expected{{"title", QString::fromUtf8("G · T")},
                               {"line", "Sharing your screen"},
                               {"actions", QStringList{"stop_sharing", "leave"}}};
    EXPECT_EQ(sharing->toMap(), expected);
    // No session in the table offers this action, so its wire name is checked directly.
    EXPECT_EQ(sessionNotificationActionWireName(SessionNotificationAction::endCall), "end_call");
}

}  // namespace
}  // namespace kavru::calls
