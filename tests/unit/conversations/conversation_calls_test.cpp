#include "features/conversations/conversation_calls.h"
#include "l10n/app_localizations.h"
#include "tests/fakes/account/account_fakes.h"
#include "tests/fakes/conversations/conversation_fakes.h"
#include "tests/support/db_loop_test.h"

namespace kavru::conversations::test {
namespace {

using calls::CallState;

class ConversationCallsTest : public sync::test::DatabaseLoopTest {
protected:
    void SetUp() override {
        openDatabase();
        storeConversation("direct", "u-bob", QString("  Bob  "), "direct");
        storeConversation("group", "u-x", std::nullopt, "group");
        storeConversation("nopeer", "", std::nullopt, "direct");
        storeConversation("blank", "u-blank", QString("   "), "direct");
    }
    void storeConversation(const QString& id, const QString& peer, std::optional<QString> name, const QString& type) {
        auto row = storage::ConversationsCompanion::insert(id, peer);
        if (name) row.participantName = std::optional<QString>(*name);
        row.convType = type;
        runTask(db->insertConversationIfAbsent(row));
    }
    std::optional<CallRefusal> place(ConversationCalls& calls, const QString& id, bool video = false) {
        return runTask(calls.place(id, video, QPointer<QObject>(&view)));
    }

    FrameEncryption here{true};
    RecordingCallBloc callBloc;
    FakeSession session;
    account::test::FakeBlocks blocks;
    FakeNavigation navigation;
    QObject view;
};

TEST_F(ConversationCallsTest, RefusalsComeInTheirFixedOrder) {
    struct Case {
        const char* what;
        bool encrypts;
        CallState callState;
        bool signedIn;
        QString conversation;
        bool peerBlocked;
        std::optional<CallRefusal> refusal;
    };
    const Case cases[] = {
        {"no frame encryption comes first", false, CallState::active, false, "group", true, CallRefusal::cannotEncrypt},
        {"in a call, even from a group", true, CallState::active, true, "group", false, CallRefusal::alreadyInCall},
        {"ringing in", true, CallState::incomingRinging, true, "direct", false, CallRefusal::alreadyInCall},
        {"ringing out", true, CallState::outgoingRinging, true, "direct", false, CallRefusal::alreadyInCall},
        {"connecting", true, CallState::connecting, true, "direct", false, CallRefusal::alreadyInCall},
        {"no identity", true, CallState::idle, false, "direct", true, CallRefusal::noIdentity},
        {"a group", true, CallState::idle, true, "group", true, CallRefusal::notOneToOne},
        {"not stored here", true, CallState::ended, true, "elsewhere", true, CallRefusal::notOneToOne},
        {"no peer id", true, CallState::idle, true, "nopeer", true, CallRefusal::noPeer},
        {"blocked peer", true, CallState::idle, true, "direct", true, CallRefusal::blocked},
        {"after an ended call: placed", true, CallState::ended, true, "direct", false, std::nullopt},
    };
    for (const Case& c : cases) {
        FrameEncryption encryption(c.encrypts);
        RecordingCallBloc controller;
        controller.showState(c.callState);
        session.userId = c.signedIn ? std::optional<QString>("me") : std::nullopt;
        account::test::FakeBlocks list;
        if (c.peerBlocked) list.add("u-bob", "bob", 1);
        FakeNavigation nav;
        ConversationCalls calls(encryption, controller, session, *db, list, nav);
        EXPECT_EQ(place(calls, c.conversation), c.refusal) << c.what;
        EXPECT_EQ(controller.placed().empty(), c.refusal.has_value()) << c.what;
        EXPECT_EQ(nav.stack.size(), c.refusal ? 1 : 2) << c.what;
    }
}

TEST_F(ConversationCallsTest, APlacedCallCarriesThePeerAndOpensTheOutgoingScreen) {
    ConversationCalls calls(here, callBloc, session, *db, blocks, navigation);
    EXPECT_FALSE(place(calls, "direct", /*video*/ true));
    EXPECT_FALSE(place(calls, "blank"));
    drain();
    ASSERT_EQ(callBloc.placed().size(), 2u);
    EXPECT_EQ(callBloc.placed()[0], (CallPlaceCall{"direct", "u-bob", QString("Bob"), true}));
    EXPECT_EQ(callBloc.placed()[1], (CallPlaceCall{"blank", "u-blank", std::nullopt, false}))
        << "a name of only spaces is none";
    EXPECT_EQ(navigation.stack, (QStringList{"/home", "/calls/outgoing", "/calls/outgoing"}));
}

// Only the block list the calls are given counts.
TEST_F(ConversationCallsTest, APeerBlockedInAnotherListIsCalled) {
    blocks.add("u-bob", "bob", 1);
    account::test::FakeBlocks none;
    ConversationCalls calls(here, callBloc, session, *db, none, navigation);
    EXPECT_FALSE(place(calls, "direct"));
    drain();
    EXPECT_EQ(callBloc.placed().size(), 1u);
}

TEST_F(ConversationCallsTest, AViewGoneBeforeTheChecksEndPlacesNothing) {
    ConversationCalls calls(here, callBloc, session, *db, blocks, navigation);
    auto gone = std::make_unique<QObject>();
    auto placing = calls.place("direct", false, QPointer<QObject>(gone.get()));
    gone.reset();
    EXPECT_FALSE(runTask(std::move(placing)));
    drain();
    EXPECT_TRUE(callBloc.placed().empty());
    EXPECT_EQ(navigation.stack, QStringList{"/home"});
}

// Blocking someone ends a call with them in the way its state asks; a call
// with anybody else, or none, is left alone.
TEST(EndCallWith, EachCallStateWithThePeerGetsItsEndingEvent) {
    struct Case {
        CallState state;
        const char* peer;
        std::optional<CallEvent> sent;
    };
    const Case cases[] = {
        {CallState::outgoingRinging, "u-bob", CallEvent{CallCancelOutgoing{}}},
        {CallState::incomingRinging, "u-bob", CallEvent{CallDeclineIncoming{}}},
        {CallState::connecting, "u-bob", CallEvent{CallHangup{}}},
        {CallState::active, "u-bob", CallEvent{CallHangup{}}},
        {CallState::idle, "u-bob", std::nullopt},
        {CallState::ended, "u-bob", std::nullopt},
        {CallState::active, "u-cem", std::nullopt},
        {CallState::incomingRinging, "", std::nullopt},
    };
    for (const Case& c : cases) {
        RecordingCallBloc calls;
        calls.showState(c.state, QString::fromLatin1(c.peer));
        CallBlocEndsCalls(calls).endCallWith("u-bob");
        const std::vector<CallEvent> expected = c.sent ? std::vector<CallEvent>{*c.sent} : std::vector<CallEvent>{};
        EXPECT_EQ(calls.ended(), expected) << "state " << static_cast<int>(c.state) << " with " << c.peer;
    }
    RecordingCallBloc calls;
    calls.showState(CallState::active, "");
    endCallWith(calls, "");
    EXPECT_TRUE(calls.ended().empty()) << "an empty id (a group) is nobody's call";
}

// The media check loads the media framework: the start-up must not pay for
// it, so it runs when the answer is first needed, and once.
TEST(FrameEncryptionTest, TheProbeRunsOnlyWhenAskedAndOnce) {
    int probes = 0;
    const FrameEncryption encryption(std::function<bool()>([&probes] {
        ++probes;
        return true;
    }));
    EXPECT_EQ(probes, 0);
    EXPECT_TRUE(encryption.here());
    EXPECT_TRUE(encryption.here());
    EXPECT_EQ(probes, 1);
}

TEST(CallTexts, TooltipSaysWhyCallsAreOff) {
    const auto& en = lookupAppLocalizations(u"en");
    const auto& tr = lookupAppLocalizations(u"tr");
    EXPECT_EQ(callButtonTooltip(FrameEncryption(true), en, "Call"), "Call");
    EXPECT_EQ(callButtonTooltip(FrameEncryption(false), en, "Call"),
              "This device can't encrypt calls. Update Kavru to call.");
    EXPECT_EQ(callButtonTooltip(FrameEncryption(false), tr, "Sesli ara"),
              "Bu cihaz aramaları şifreleyemiyor. Arama yapmak için Kavru'yu güncelle.");
    EXPECT_EQ(callRefusalText(CallRefusal::blocked, tr), "Bu kişiyi engelledin.");
}

}  // namespace
}  // namespace kavru::conversations::test
