// A text channel followed live: new messages, edits, deletions and
// reactions; and its read position.
#include "tests/unit/channel/channel_chat_test_support.h"

namespace kavru::channel::test {
namespace {

// Opens the channel on messages 1 to 3 and 10 to 13 before each test. The gap leaves room for a
// live message to land between loaded rows, and 13 quotes 11 so that changes to 11 can be followed
// into the quote.
class ChannelLiveTest : public ChannelChatTest {
protected:
    void SetUp() override {
        history.fill(1, 3);
        history.fill(10, 12);
        ChannelMessage quoting = channelMessageOf(13);
        quoting.replyTo = ChannelQuote{11, QStringLiteral("peer"), QStringLiteral("m11")};
        history.stored[13] = quoting;
        opened();
    }
    Json edit(int64_t id, const char* text, int64_t atMs) {
        return Json{{"channel_id", "ch1"}, {"message_id", id}, {"text", text}, {"edited_at", atMs}};
    }
    // Always aims at message 2. The on value is raw Json and not a bool, so that a step can send
    // another type.
    Json reaction(const char* emoji, const char* user, Json on) {
        return Json{{"channel_id", "ch1"}, {"message_id", 2}, {"emoji", emoji}, {"user_id", user}, {"on", on}};
    }
    // Throws for an id that is not loaded. The reference points into the state, so copy the row
    // before an event changes it.
    const ChannelChatRow& row(int64_t id) const {
        for (const ChannelChatRow& r : rows())
            if (r.messageId == id) return r;
        throw std::logic_error("no such row");
    }
};

TEST_F(ChannelLiveTest, LiveMessagesTakeTheirPlaceByIdOnce) {
    // Sent twice, 5 lands once, between 3 and 10, while 14 goes to the end.
    community(CommunityFrame::channelMessage, messageFrame(5));
    community(CommunityFrame::channelMessage, messageFrame(5));
    community(CommunityFrame::channelMessage, messageFrame(14));
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 3, 5, 10, 11, 12, 13, 14}));
}

TEST_F(ChannelLiveTest, TheLatestEditWinsWhicheverArrivesFirst) {
    // The edit time decides, not the arrival: the edit at 2000 comes first, and the one at 1000
    // must not replace it in the row or in the quote.
    community(CommunityFrame::channelMessageEdited, edit(11, "second", 2000));
    community(CommunityFrame::channelMessageEdited, edit(11, "first", 1000));
    EXPECT_EQ(row(11).text, QStringLiteral("second"));
    ASSERT_TRUE(row(13).replyTo);
    EXPECT_EQ(row(13).replyTo->text, QStringLiteral("second"));

    // A message outside the window is edited before its page loads.
    community(CommunityFrame::channelMessageEdited, edit(1, "held", 3000));
    // The page read by reopen() brings message 1 with an edit time of 500, older than the live
    // edit at 3000, so the live text must win over the page.
    history.stored[1].editedAt = QDateTime::fromMSecsSinceEpoch(500, Qt::UTC);
    reopen();
    EXPECT_EQ(row(1).text, QStringLiteral("held"));
}

TEST_F(ChannelLiveTest, ADeletionShowsOnTheRowItsQuotesAndLaterPages) {
    community(CommunityFrame::channelMessageDeleted, Json{{"channel_id", "ch1"}, {"message_id", 11}});
    // Without by_moderator in the frame the deletion counts as the author's.
    EXPECT_EQ(row(11).deletedBy, storage::MessageDeletedBy::author);
    EXPECT_TRUE(row(11).text.isEmpty());
    EXPECT_TRUE(row(13).replyTo->deleted);

    // A deleted row takes no edit.
    community(CommunityFrame::channelMessageEdited, edit(11, "too late", 9000));
    EXPECT_TRUE(row(11).text.isEmpty());

    community(CommunityFrame::channelMessageDeleted,
              Json{{"channel_id", "ch1"}, {"message_id", 2}, {"by_moderator", true}});
    // The stored copy of message 2 was never marked as deleted, so what shows after this comes
    // from the holder's own memory.
    reopen();
    EXPECT_EQ(row(2).deletedBy, storage::MessageDeletedBy::moderator);
}

TEST_F(ChannelLiveTest, ReactionsCountTheUserOnceAndOthersPerFrame) {
    // Steps build on each other, and after lists all that is left on the message. The user's
    // second 👍 keeps the count at 1, while the peer's raises it to 2. Others are counted and not
    // told apart: the 🎉 added by peer goes when other takes one off. An emoji that falls to zero
    // leaves the list, and removing the absent 🔥 changes nothing.
    struct Step {
        const char* emoji;
        const char* user;
        Json on;
        std::vector<ChannelReaction> after;
    } steps[] = {
        {"👍", "me", true, {{"👍", 1, true}}},
        {"👍", "me", true, {{"👍", 1, true}}},
        {"👍", "peer", true, {{"👍", 2, true}}},
        {"🎉", "peer", true, {{"👍", 2, true}, {"🎉", 1, false}}},
        {"👍", "me", false, {{"👍", 1, false}, {"🎉", 1, false}}},
        // "on" is only the JSON true.
        {"👍", "peer", "true", {{"🎉", 1, false}}},
        {"🔥", "peer", false, {{"🎉", 1, false}}},
        {"🎉", "other", false, {}},
    };
    for (const Step& step : steps) {
        community(CommunityFrame::channelReaction, reaction(step.emoji, step.user, step.on));
        EXPECT_EQ(row(2).reactions, step.after) << step.emoji << " " << step.user << " " << step.on.dump();
    }
}

TEST_F(ChannelLiveTest, OwnChangesGoOutAsFramesAndWaitForTheService) {
    Completer<bool> done;
    // Message 10 is someone else's, so this request completes with false and sends nothing: four
    // requests, three frames.
    bloc->add(ChannelChatEditRequested{row(10), QStringLiteral("x"), done});
    // The loaded row still belongs to the peer. The edit passes because the sender is taken from
    // the row handed in with the event.
    ChannelChatRow own = row(10);
    own.senderId = QStringLiteral("me");
    Completer<bool> ownDone;
    bloc->add(ChannelChatEditRequested{own, QStringLiteral(" fixed "), ownDone});
    bloc->add(ChannelChatReactRequested{row(3), QStringLiteral("👍"), true});
    bloc->add(ChannelChatDeleteRequested{12});
    drain();

    EXPECT_FALSE(runTask(done.future()));  // someone else's message
    EXPECT_TRUE(runTask(ownDone.future()));
    ASSERT_EQ(socket.sent.size(), 3u);
    EXPECT_EQ(socket.sent[0].type, QStringLiteral("channel_edit"));
    EXPECT_EQ(socket.sent[0].text, QStringLiteral("fixed"));
    EXPECT_EQ(socket.sent[1].type, QStringLiteral("channel_react"));
    EXPECT_EQ(socket.sent[2].type, QStringLiteral("channel_delete"));
    // Nothing changes on sending: the text, the reactions and the deletion wait for the service's
    // frames, and none arrive here.
    EXPECT_EQ(row(10).text, QStringLiteral("m10"));
    EXPECT_TRUE(row(3).reactions.empty());
    EXPECT_FALSE(row(12).deleted());
}

TEST_F(ChannelLiveTest, AReactionThatCannotStandIsNotSent) {
    ChannelChatRow full = row(3);
    // Fills the row to its limit with e0, e1 and so on. A new emoji then finds no place, while e3,
    // already there, can still take one more reaction.
    for (int i = 0; i < ChannelChatRow::kMaxEmoji; ++i)
        full.reactions.push_back(ChannelReaction{QStringLiteral("e%1").arg(i), 1, false});
    ChannelChatRow notice = row(3);
    notice.kind = ChannelMessageKind::botAdded;
    ChannelChatRow pending = row(3);
    pending.messageId.reset();
    for (const ChannelChatRow& target : {full, notice, pending}) {
        bloc->add(ChannelChatReactRequested{target, QStringLiteral("new"), true});
        drain();
    }
    EXPECT_TRUE(socket.sent.empty());
    bloc->add(ChannelChatReactRequested{full, QStringLiteral("e3"), true});
    drain();
    EXPECT_FALSE(socket.sent.empty());
}

TEST_F(ChannelLiveTest, OlderHistoryHoldsLiveMessagesBack) {
    // Replaces the messages from SetUp() with more than one page and opens a new holder on them.
    history.stored.clear();
    history.fill(1, 300);
    opened();
    // Loads the 50 messages around 100, which are 76 to 125. Adding 301 after 125 would pass over
    // everything between, so the live message must not become a row here.
    bloc->add(ChannelChatRevealRequested{100});
    drain();
    community(CommunityFrame::channelMessage, messageFrame(301));
    EXPECT_EQ(ids(), span(76, 125));
    // Sending returns to the newest page, which is read from history, so 301 has to be stored
    // there. That gives 252 to 301, 50 rows, then the unsent row that ids() shows as 0.
    history.stored[301] = channelMessageOf(301);
    send(QStringLiteral("back"));
    std::vector<int64_t> expected = span(252, 301);
    expected.push_back(0);
    EXPECT_EQ(ids(), expected);
}

using ChannelReadTest = ChannelChatTest;

TEST_F(ChannelReadTest, OpeningSendsTheNewestIdAtOnceEvenInTheBackground) {
    history.fill(1, 3);
    // The opening asks for neither focus nor screen, unlike the later moves of the position.
    reading.isFocused = false;
    reading.onScreen.clear();
    opened();
    EXPECT_EQ(reading.saved, (std::vector<int64_t>{3}));
    EXPECT_EQ(bloc->readUpTo(), 3);
}

TEST_F(ChannelReadTest, ABurstOfMessagesIsReadOnceWhenTheTimerFires) {
    history.fill(1, 3);
    opened();
    community(CommunityFrame::channelMessage, messageFrame(4));
    // The timer starts with 4 and is not started again by 5: at 399 ms nothing is saved, at 400 ms
    // one save of 5 covers both.
    clock.advance(300);
    community(CommunityFrame::channelMessage, messageFrame(5));
    clock.advance(99);
    drain();
    EXPECT_EQ(reading.saved, (std::vector<int64_t>{3}));
    clock.advance(1);
    drain();
    EXPECT_EQ(reading.saved, (std::vector<int64_t>{3, 5}));

    // Own messages and notices schedule nothing.
    community(CommunityFrame::channelMessage, messageFrame(6, QStringLiteral("me")));
    Json notice = messageFrame(7);
    notice["kind"] = "bot_added";
    community(CommunityFrame::channelMessage, notice);
    clock.advance(1000);
    drain();
    EXPECT_EQ(reading.saved, (std::vector<int64_t>{3, 5}));
}

TEST_F(ChannelReadTest, OnlyAFocusedWindowShowingTheChannelMovesThePosition) {
    struct Case {
        const char* name;
        bool focused;
        const char* onScreen;
        bool moves;
    } cases[] = {
        {"focused, on screen", true, "ch1", true},
        {"in the background", false, "ch1", false},
        {"another channel in front", true, "ch2", false},
    };
    for (const Case& c : cases) {
        history.stored.clear();
        history.fill(1, 3);
        // Opening saves 3 in each pass, so back() has a value and tells a moved position, 4, from
        // one that stayed.
        reading.saved.clear();
        reading.isFocused = c.focused;
        reading.onScreen = QString::fromLatin1(c.onScreen);
        opened();
        community(CommunityFrame::channelMessage, messageFrame(4));
        clock.advance(ChannelChatBloc::kReadDelayMs);
        drain();
        EXPECT_EQ(reading.saved.back() == 4, c.moves) << c.name;
    }
    // Focusing the window moves it to the newest loaded message.
    reading.onScreen = QStringLiteral("ch1");
    reading.isFocused = true;
    // Goes on with the holder of the last case, where 4 is loaded but not read. The signal carries
    // no value, so focus and screen are set before it is given.
    reading.focusChanges.add(std::monostate{});
    drain();
    EXPECT_EQ(reading.saved.back(), 4);
}

TEST_F(ChannelReadTest, TheChannelComingOnScreenMovesThePosition) {
    history.fill(1, 3);
    reading.onScreen = QStringLiteral("ch2");
    opened();
    community(CommunityFrame::channelMessage, messageFrame(4));
    clock.advance(ChannelChatBloc::kReadDelayMs);
    drain();
    EXPECT_EQ(reading.saved, (std::vector<int64_t>{3}));

    // The timer has already run out without a save; the screen change alone must now send 4.
    reading.onScreen = QStringLiteral("ch1");
    reading.screenChanges.add(std::monostate{});
    drain();
    EXPECT_EQ(reading.saved, (std::vector<int64_t>{3, 4}));
}

TEST_F(ChannelReadTest, AFailedSaveIsSentAgainAndThePositionNeverMovesBack) {
    history.fill(1, 3);
    reading.failSaves = true;
    opened();
    // The position moves only when a save succeeds. The fake notes failed attempts as well, which
    // is why 3 stands twice in saved below.
    EXPECT_EQ(bloc->readUpTo(), 0);
    reading.failSaves = false;
    bloc->add(ChannelChatReadReconciled{});
    drain();
    EXPECT_EQ(reading.saved, (std::vector<int64_t>{3, 3}));
    EXPECT_EQ(bloc->readUpTo(), 3);

    // An id already sent is not sent again.
    bloc->add(ChannelChatReadReconciled{});
    drain();
    EXPECT_EQ(reading.saved, (std::vector<int64_t>{3, 3}));
}

}  // namespace
}  // namespace kavru::channel::test
