// A text channel's window of history: opening, older and newer pages,
// reveals, the way back to the newest messages and the catch-up after a
// reconnect.
#include "tests/unit/channel/channel_chat_test_support.h"

namespace kavru::channel::test {
namespace {

using ChannelTimelineTest = ChannelChatTest;

// Moves a channel's loaded window over a fake history and checks which message ids it then holds.
// Opening reads the newest page, older and newer requests extend the window at its ends, and a
// reveal either finds a loaded message, joins its surroundings to the window or replaces the
// window. Reconnecting runs a catch-up against the newest page. hasMore and hasNewer tell whether
// history goes on beyond either end, and rows still waiting for an id count as 0. Tests on the
// order of answers hold the history's replies and release them by hand.
TEST_F(ChannelTimelineTest, OpeningShowsTheNewestPageAndOlderPagesGoInFront) {
    struct Case {
        // With 120 stored, the first page of fifty is 71 to 120 and the older one adds 21 to 70.
        // With 30 stored, the first page already holds everything, so hasMore is false.
        int64_t stored;
        std::vector<int64_t> first;
        bool hasMore;
        std::vector<int64_t> afterOlder;
    } cases[] = {
        {120, span(71, 120), true, span(21, 120)},
        {30, span(1, 30), false, span(1, 30)},
    };
    for (const Case& c : cases) {
        history.stored.clear();
        history.fill(1, c.stored);
        opened();
        EXPECT_EQ(ids(), c.first) << c.stored;
        EXPECT_EQ(ready().hasMore, c.hasMore) << c.stored;
        // Forgets the opening's request, so that what is recorded afterwards comes from the older
        // request alone.
        history.asked.clear();
        bloc->add(ChannelChatOlderRequested{});
        drain();
        EXPECT_EQ(ids(), c.afterOlder) << c.stored;
        // A channel without older history asks for nothing.
        EXPECT_EQ(history.asked.empty(), !c.hasMore) << c.stored;
    }
}

TEST_F(ChannelTimelineTest, AFailedOpeningShowsTheFailureAndAReconnectOpensAgain) {
    history.fill(1, 3);
    history.fail = true;
    opened();
    ASSERT_TRUE(std::holds_alternative<ChannelChatFailure>(bloc->state()));
    history.fail = false;
    reconnect();
    EXPECT_EQ(ids(), span(1, 3));
}

TEST_F(ChannelTimelineTest, ARevealFindsLoadedMessagesAtOnceAndMovesTheWindowToFarOnes) {
    history.fill(1, 300);
    opened();
    const QString clientId = send(QStringLiteral("pending"));

    history.asked.clear();
    // The window is 251 to 300 after opening, so 260 is already loaded and the reveal must be
    // answered without asking the history.
    bloc->add(ChannelChatRevealRequested{260});
    drain();
    EXPECT_TRUE(history.asked.empty());
    EXPECT_EQ(ready().reveal, (ChannelReveal{QStringLiteral("260"), true}));

    bloc->add(ChannelChatRevealRequested{100});
    drain();
    // The new window is 76 to 100 and 101 to 125, twenty-five on either side of the cut after the
    // target. The pending send is not part of history and is carried over to its end.
    std::vector<int64_t> far = span(76, 125);
    far.push_back(0);
    EXPECT_EQ(ids(), far);
    EXPECT_EQ(rows().back().clientId, clientId);
    EXPECT_TRUE(ready().hasMore);
    EXPECT_TRUE(ready().hasNewer);
    EXPECT_EQ(ready().reveal, (ChannelReveal{QStringLiteral("100"), true}));

    // Message 90 lies inside the shown window, so its absence from the store would show if the
    // failed reveal read the window again. Message 5 is the missing target: the reveal reports
    // false and the rows stay as they were.
    history.stored.erase(90);
    history.stored.erase(5);
    bloc->add(ChannelChatRevealRequested{5});
    drain();
    EXPECT_EQ(ready().reveal, (ChannelReveal{QStringLiteral("5"), false}));
    EXPECT_EQ(ids(), far);
}

TEST_F(ChannelTimelineTest, ARevealNearTheWindowJoinsIt) {
    history.fill(1, 80);
    opened();  // 31..80
    bloc->add(ChannelChatRevealRequested{20});
    drain();
    // Around 20: 1..20 and 21..50; joined to the held rows.
    EXPECT_EQ(ids(), span(1, 80));
    EXPECT_FALSE(ready().hasMore);
    EXPECT_FALSE(ready().hasNewer);
}

TEST_F(ChannelTimelineTest, NewerPagesReachTheNewestEndAndShowTheMessagesThatWaited) {
    history.fill(1, 300);
    opened();
    bloc->add(ChannelChatRevealRequested{200});
    drain();
    ASSERT_TRUE(ready().hasNewer);
    // Stored as well as announced. While newer history is still unloaded, showing 301 right after
    // 225 would hide a gap, so the frame adds no row and the message comes in later with its page.
    history.stored[301] = channelMessageOf(301);
    community(CommunityFrame::channelMessage, messageFrame(301));
    EXPECT_EQ(ids(), span(176, 225));

    // The bound ends the test with a failed check, instead of an endless loop, if hasNewer is
    // never cleared.
    for (int i = 0; i < 3 && ready().hasNewer; ++i) {
        bloc->add(ChannelChatNewerRequested{});
        drain();
    }
    EXPECT_FALSE(ready().hasNewer);
    EXPECT_EQ(ids(), span(176, 301));
}

TEST_F(ChannelTimelineTest, SendingFromOlderHistoryFirstGoesBackToTheNewest) {
    history.fill(1, 300);
    opened();
    bloc->add(ChannelChatRevealRequested{100});
    drain();
    // The window ends at 125 here. A pending row placed after it would seem to follow old
    // messages, so the newest page is loaded first and the row goes after 300.
    send(QStringLiteral("hi"));
    std::vector<int64_t> expected = span(251, 300);
    expected.push_back(0);
    EXPECT_EQ(ids(), expected);
    EXPECT_FALSE(ready().hasNewer);
}

TEST_F(ChannelTimelineTest, AnOlderPageAnsweredAfterTheWindowMovedIsDropped) {
    history.fill(1, 300);
    opened();
    history.hold = true;
    bloc->add(ChannelChatOlderRequested{});
    drain();
    EXPECT_TRUE(ready().loadingOlder);
    bloc->add(ChannelChatRevealRequested{100});
    drain();
    // The held replies are numbered in the order they were asked: 0 is the older page and 1 the
    // reveal. Releasing 1 first makes the older page answer for a window that is gone.
    history.release(1);  // the reveal moves the window
    drain();
    history.release(0);  // then the older page, asked under the old window
    drain();
    // Dropping the late page must not leave the loading mark set, and its rows must not be put in
    // front of 76.
    EXPECT_FALSE(ready().loadingOlder);
    EXPECT_EQ(ids(), span(76, 125));
}

TEST_F(ChannelTimelineTest, ACatchUpMergesTheNewestPageOrDropsTheWindowAcrossAGap) {
    // Builds the expected ids by putting the pending row's 0 at the given index: 30 places it
    // right after message 30, where it was sent.
    const auto pendingAt = [](std::vector<int64_t> ids, size_t at) {
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), 0);
        return ids;
    };
    struct Case {
        const char* name;
        // The newest page holds fifty. With 20 added it is 1 to 50 and overlaps the held 1 to 30;
        // with 60 added it is 41 to 90, and 31 to 40 would be missing between the two.
        int64_t addedWhileDown;
        std::vector<int64_t> ids;
        bool hasMore;
    } cases[] = {
        // The pending row stays after the row it followed.
        {"short channel", 5, pendingAt(span(1, 35), 30), false},
        {"a page joining the window", 20, pendingAt(span(1, 50), 30), false},
        // Across a gap the held rows go and the pending row ends the window.
        {"a gap of a whole page", 60, pendingAt(span(41, 90), 50), true},
    };
    for (const Case& c : cases) {
        history.stored.clear();
        history.fill(1, 30);
        opened();
        const QString clientId = send(QStringLiteral("pending"));
        history.fill(31, 30 + c.addedWhileDown);
        reconnect();
        EXPECT_EQ(ids(), c.ids) << c.name;
        EXPECT_TRUE(rowWithClientId(clientId)) << c.name;
        EXPECT_EQ(ready().hasMore, c.hasMore) << c.name;
    }
}

TEST_F(ChannelTimelineTest, ACatchUpShowsWhatChangedWhileTheSocketWasDown) {
    history.fill(1, 120);
    opened();  // 71..120
    ChannelMessage gone = channelMessageOf(80);
    gone.deleted = ChannelDeletedMark{true};
    gone.text.clear();
    // Changed in the store with no frame sent, so the catch-up is the only way for the window to
    // learn of it.
    history.stored[80] = gone;
    ChannelMessage edited = channelMessageOf(75, QStringLiteral("peer"), QStringLiteral("changed"));
    edited.editedAt = QDateTime::fromMSecsSinceEpoch(1767225700000, Qt::UTC);
    history.stored[75] = edited;
    history.fill(121, 130);  // the newest page now begins at 81: 75 and 80 are re-read below it
    reconnect();

    EXPECT_EQ(ids(), span(71, 130));
    // The window still begins at 71, so index 9 is message 80 and index 4 is message 75.
    EXPECT_EQ(rows()[9].deletedBy, storage::MessageDeletedBy::moderator);
    EXPECT_EQ(rows()[4].text, QStringLiteral("changed"));
}

TEST_F(ChannelTimelineTest, AReconnectWhileOpeningCatchesUpAfterTheOpening) {
    history.fill(1, 3);
    history.hold = true;
    // The bloc is made and opened by hand because the opening's reply is held, and the reconnect
    // has to come in while it is still outstanding.
    make();
    bloc->add(ChannelChatOpened{});
    drain();
    reconnect();
    history.fill(4, 5);
    // Answering one request can lead the bloc to ask another, which is held in turn, so the loop
    // goes on until none is left.
    while (!history.held.empty()) {
        history.release();
        drain();
    }
    EXPECT_EQ(ids(), span(1, 5));
}

TEST_F(ChannelTimelineTest, ReconnectsDuringACatchUpCauseOneMoreRun) {
    history.fill(1, 10);
    opened();
    history.hold = true;
    history.asked.clear();
    reconnect();
    reconnect();
    reconnect();
    while (!history.held.empty()) {
        history.release();
        drain();
    }
    // The first reconnect asks for a page; the two that come while it is held are folded into a
    // single further run, giving two requests for three reconnects.
    EXPECT_EQ(history.asked.size(), 2u);
}

}  // namespace
}  // namespace kavru::channel::test
