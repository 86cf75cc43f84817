// The thread holder over each kind of room it serves: every case runs over
// a conversation (the chat's real room) and over a fake channel, from the
// same table of rooms.
#include "shared/thread/thread_bloc.h"
#include "tests/fakes/chat/chat_fakes.h"
#include "tests/fakes/thread/fake_channel_scope.h"
#include "tests/unit/thread/thread_test_support.h"

namespace kavru::thread::test {
namespace {

using chat::test::FakeConversationPorts;
using sync::MessageSendFailure;
using sync::MessageSendFailureReason;

enum class RoomKind { conversation, channel };

std::string roomKindName(const ::testing::TestParamInfo<RoomKind>& info) {
    return info.param == RoomKind::conversation ? "Conversation" : "Channel";
}

class ThreadBlocTest : public ThreadDbTest, public ::testing::WithParamInterface<RoomKind> {
protected:
    const QString conv = QStringLiteral("c1");

    void SetUp() override {
        ThreadDbTest::SetUp();
        clock.setNow(kStartMs + 100'000);
    }
    void TearDown() override {
        if (bloc) bloc->close();
        closeRoom();
        drain();
    }
    bool overConversation() const { return GetParam() == RoomKind::conversation; }

    // A room of `type` ("direct": two parties, reads told to the peer;
    // "group": many) is known under `id`.
    void room(const QString& id, const QString& type, const QString& participant = QStringLiteral("peer")) {
        if (overConversation()) {
            conversation(id, type, participant);
        } else {
            ReadParty party;
            if (type == QLatin1String("direct")) party.peerId = participant;
            channelParties_[id] = party;
        }
    }
    ThreadBloc& open(const QString& id, bool load = true) {
        closeRoom();
        if (overConversation()) {
            ports.screen.viewed = id;
            ports.reads.connected = connected_;
            conversationRoom_ = ports.open(db(), receipts, clock, id);
            bloc = &conversationRoom_->holder();
        } else {
            channel = std::make_unique<FakeChannelScope>(db(), ports.sends, id);
            channel->viewed = id;
            channel->connected = connected_;
            if (const auto party = channelParties_.find(id); party != channelParties_.end())
                channel->party = party->second;
            store_ = std::make_unique<StoredThread>(db(), id);
            channelHolder_ = std::make_unique<ThreadBloc>(*channel, *store_, ports.window, receipts, clock);
            bloc = channelHolder_.get();
        }
        states = bloc->stream().listen([this](const ThreadState& s) { emitted.push_back(s); });
        if (load) {
            bloc->add(LoadMessages{});
            settle();
        }
        return *bloc;
    }
    void closeRoom() {
        states.cancel();
        bloc = nullptr;
        conversationRoom_.reset();
        channelHolder_.reset();
        store_.reset();
        channel.reset();
    }
    // Lets the database, the watches and the handlers answer.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            runTask(db().run([](storage::Conn&) { return 0; }));
            drain();
        }
    }
    void advance(int64_t ms) {
        clock.advance(ms);
        settle();
    }
    // The room's unread mark was set again (a message counted meanwhile).
    void markUnread(const QString& id) {
        if (!overConversation()) {
            channel->seen = 0;
            return;
        }
        tx([=](storage::Conn& c) {
            c.execute(QStringLiteral("UPDATE conversations SET unread_count = 5 WHERE id = ?"), {id});
            return 0;
        });
    }
    // The room's unread mark is cleared.
    bool unreadCleared(const QString& id) {
        if (!overConversation()) return channel && channel->seen > 0;
        return tx([=](storage::Conn& c) { return storage::q::conversationById(c, id)->unreadCount; }) == 0;
    }
    // The reads told to the room's party.
    std::vector<std::pair<QString, int64_t>> told() const {
        if (overConversation()) return ports.reads.sent;
        return channel ? channel->told : std::vector<std::pair<QString, int64_t>>{};
    }
    void readsConnected(bool on) {
        connected_ = on;
        ports.reads.connected = on;
        if (channel) channel->connected = on;
    }
    // The user now looks at `id`.
    void look(const QString& id) {
        if (overConversation())
            ports.screen.show(id);
        else
            channel->show(id);
    }
    std::vector<const ThreadReady*> readies() const {
        std::vector<const ThreadReady*> out;
        for (const auto& s : emitted)
            if (const auto* r = std::get_if<ThreadReady>(&s)) out.push_back(r);
        return out;
    }
    // A peer message arriving while the thread is open.
    void arrives(const QString& id, const QString& sender, int64_t atMs) {
        message(conv, id, sender, atMs);
        settle();
    }

    FakeConversationPorts ports;
    chat::test::FakeChatSends& sends = ports.sends;
    chat::test::FakeWindowStates& window = ports.window;
    ReadReceiptToggleService receipts{keychain};
    std::unique_ptr<FakeChannelScope> channel;
    ThreadBloc* bloc = nullptr;
    std::vector<ThreadState> emitted;
    Subscription states;

private:
    bool connected_ = true;
    std::map<QString, ReadParty> channelParties_;
    std::unique_ptr<chat::ConversationThread> conversationRoom_;
    std::unique_ptr<StoredThread> store_;
    std::unique_ptr<ThreadBloc> channelHolder_;
};

INSTANTIATE_TEST_SUITE_P(Rooms, ThreadBlocTest, ::testing::Values(RoomKind::conversation, RoomKind::channel),
                         roomKindName);

using Frames = std::vector<std::pair<QString, int64_t>>;

TEST_P(ThreadBlocTest, OpeningResetsUnreadAndShowsTheThread) {
    room(conv, QStringLiteral("direct"));
    fill(conv, 3);
    open(conv);
    ASSERT_NE(bloc->ready(), nullptr);
    EXPECT_EQ(ids(*bloc->ready()->messages), (QStringList{"m0", "m1", "m2"}));
    EXPECT_TRUE(unreadCleared(conv));
    // The newest peer message is read at once: the window is focused and shown.
    EXPECT_EQ(told(), (Frames{{conv, kStartMs + 2000}}));
}

TEST_P(ThreadBlocTest, AConversationWithoutARowShowsItsThreadAndNeverSendsReads) {
    fill(QStringLiteral("loose"), 2);
    open(QStringLiteral("loose"));
    arrives(QStringLiteral("n1"), QStringLiteral("peer"), kStartMs + 50'000);
    advance(1000);
    ASSERT_NE(bloc->ready(), nullptr);
    EXPECT_EQ(bloc->ready()->messages->size(), 2u);
    EXPECT_TRUE(told().empty());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_P(ThreadBlocTest, NewPeerMessagesAreReadOnceFourHundredMillisecondsLater) {
    room(conv, QStringLiteral("direct"));
    open(conv);
    ASSERT_TRUE(told().empty());
    arrives(QStringLiteral("p1"), QStringLiteral("peer"), kStartMs + 10'000);
    advance(200);
    // Two more within the delay: the pending timer is not restarted.
    arrives(QStringLiteral("p2"), QStringLiteral("peer"), kStartMs + 11'000);
    arrives(QStringLiteral("p3"), QStringLiteral("peer"), kStartMs + 12'000);
    advance(199);
    EXPECT_TRUE(told().empty());
    advance(1);
    EXPECT_EQ(told(), (Frames{{conv, kStartMs + 12'000}}));
    advance(1000);
    EXPECT_EQ(told().size(), 1u);
}

TEST_P(ThreadBlocTest, OwnMessagesArmNothingInADirectChatWhileAnyMessageDoesInAGroup) {
    room(conv, QStringLiteral("direct"));
    open(conv);
    arrives(QStringLiteral("own"), QStringLiteral("me"), kStartMs + 10'000);
    EXPECT_EQ(clock.pendingTimers(), 0u);

    bloc->close();
    const QString group = QStringLiteral("g1");
    room(group, QStringLiteral("group"), QString());
    open(group);
    message(group, QStringLiteral("mine"), QStringLiteral("me"), kStartMs + 10'000);
    settle();
    EXPECT_EQ(clock.pendingTimers(), 1u);
    markUnread(group);
    advance(400);
    EXPECT_TRUE(unreadCleared(group));
    EXPECT_TRUE(told().empty());
}

TEST_P(ThreadBlocTest, FocusAndNavigationReconcileWhatTheUnfocusedWindowHeldBack) {
    room(conv, QStringLiteral("direct"));
    window.state = social::WindowState::visibleUnfocused;
    open(conv);
    arrives(QStringLiteral("p1"), QStringLiteral("peer"), kStartMs + 10'000);
    advance(400);
    EXPECT_TRUE(told().empty());
    window.set(social::WindowState::focused);
    settle();
    EXPECT_EQ(told(), (Frames{{conv, kStartMs + 10'000}}));
    window.set(social::WindowState::hidden);
    window.set(social::WindowState::focused);
    settle();
    EXPECT_EQ(told().size(), 1u);

    // Away, then back: a message that came meanwhile is read on return.
    look(QStringLiteral("elsewhere"));
    arrives(QStringLiteral("p2"), QStringLiteral("peer"), kStartMs + 20'000);
    advance(400);
    EXPECT_EQ(told().size(), 1u);
    look(conv);
    settle();
    EXPECT_EQ(told().back(), (std::pair<QString, int64_t>{conv, kStartMs + 20'000}));
}

TEST_P(ThreadBlocTest, WithReceiptsOffUnreadIsResetAndNothingIsSent) {
    room(conv, QStringLiteral("direct"));
    runTask(receipts.setEnabled(false));
    fill(conv, 2);
    open(conv);
    EXPECT_TRUE(unreadCleared(conv));
    EXPECT_FALSE(bloc->ready()->readReceipts);
    runTask(receipts.setEnabled(true));
    settle();
    EXPECT_TRUE(bloc->ready()->readReceipts);
    EXPECT_TRUE(told().empty());
}

TEST_P(ThreadBlocTest, AReadFrameRefusedByTheSocketGoesWithTheNextReconcile) {
    room(conv, QStringLiteral("direct"));
    fill(conv, 1);
    readsConnected(false);
    open(conv);
    EXPECT_TRUE(told().empty());
    readsConnected(true);
    window.set(social::WindowState::focused);
    settle();
    EXPECT_EQ(told(), (Frames{{conv, kStartMs}}));
}

TEST_P(ThreadBlocTest, ARefusedSendCarriesItsFailureOnceAndCompletesFalse) {
    room(conv, QStringLiteral("direct"));
    open(conv);
    const MessageSendFailure refused{MessageSendFailureReason::noActiveDevice, nullptr, nullptr};
    sends.answers.push_back(refused);
    Completer<bool> done;
    bloc->add(SendMessage{QStringLiteral("hi"), std::nullopt, done});
    settle();
    EXPECT_FALSE(runTask(done.future()));
    ASSERT_TRUE(bloc->ready()->failure.has_value());
    EXPECT_EQ(bloc->ready()->failure->reason, MessageSendFailureReason::noActiveDevice);
    arrives(QStringLiteral("p1"), QStringLiteral("peer"), kStartMs + 10'000);
    EXPECT_FALSE(bloc->ready()->failure.has_value());

    // Accepted: true, and the ready state carries no failure.
    Completer<bool> ok;
    bloc->add(SendMessage{QStringLiteral("again"), std::nullopt, ok});
    settle();
    EXPECT_TRUE(runTask(ok.future()));
    EXPECT_FALSE(bloc->ready()->failure.has_value());

    // A fault of the pipeline: false, and no new state.
    const auto before = emitted.size();
    sends.throwNext = true;
    Completer<bool> broken;
    bloc->add(SendMessage{QStringLiteral("boom"), std::nullopt, broken});
    settle();
    EXPECT_FALSE(runTask(broken.future()));
    EXPECT_EQ(emitted.size(), before);
}

TEST_P(ThreadBlocTest, FailuresOfEachActionAreShownExceptCancelledUploads) {
    room(conv, QStringLiteral("direct"));
    fill(conv, 1);
    open(conv);
    const auto row = bloc->ready()->messages->front();
    const auto refused = [](MessageSendFailureReason r) { return MessageSendFailure{r, nullptr, nullptr}; };
    struct Case {
        const char* name;
        ThreadEvent event;
        MessageSendFailureReason reason;
        bool shown;
    };
    const std::vector<Case> cases{
        {"edit", EditMessage{row, QStringLiteral("x"), std::nullopt}, MessageSendFailureReason::notChangeable, true},
        {"delete", DeleteMessage{row}, MessageSendFailureReason::notChangeable, true},
        {"react", ReactToMessage{row, QStringLiteral("👍"), true}, MessageSendFailureReason::unknown, true},
        {"attach", SendAttachment{Bytes{1}, QStringLiteral("a.png"), QStringLiteral(" c ")},
         MessageSendFailureReason::attachmentFailed, true},
        {"attach cancelled", SendAttachment{Bytes{1}, QStringLiteral("a.png"), QString()},
         MessageSendFailureReason::cancelled, false},
        {"retry upload cancelled", RetryAttachment{QStringLiteral("m0")}, MessageSendFailureReason::cancelled, false},
        {"retry upload", RetryAttachment{QStringLiteral("m0")}, MessageSendFailureReason::attachmentFailed, true},
    };
    for (const auto& c : cases) {
        arrives(QStringLiteral("clear-%1").arg(QString::fromLatin1(c.name)), QStringLiteral("me"), kStartMs + 50'000);
        ASSERT_FALSE(bloc->ready()->failure.has_value()) << c.name;
        sends.answers.push_back(refused(c.reason));
        bloc->add(c.event);
        settle();
        EXPECT_EQ(bloc->ready()->failure.has_value(), c.shown) << c.name;
    }
    EXPECT_EQ(sends.calls[3].text, QStringLiteral("a.png|c"));
    // A cancel's own answer is never shown.
    bloc->add(CancelAttachment{QStringLiteral("m0")});
    settle();
    EXPECT_EQ(sends.count(QStringLiteral("cancel")), 1);
}

TEST_P(ThreadBlocTest, TwoRetriesOfOneFailedMessageRunOneSendAndDropTheFailedRow) {
    room(conv, QStringLiteral("direct"));
    message(conv, QStringLiteral("quoted"), QStringLiteral("peer"), kStartMs);
    message(conv, QStringLiteral("failed"), QStringLiteral("me"), kStartMs + 1000, 4, QStringLiteral("quoted"));
    message(conv, QStringLiteral("sent"), QStringLiteral("me"), kStartMs + 2000, 2);
    open(conv);
    sends.hold = true;
    bloc->add(RetryMessage{QStringLiteral("failed")});
    bloc->add(RetryMessage{QStringLiteral("failed")});
    // Not failed, or missing: ignored.
    bloc->add(RetryMessage{QStringLiteral("sent")});
    bloc->add(RetryMessage{QStringLiteral("nothing")});
    settle();
    sends.release();
    settle();
    // The pipeline stores the new message under its own id.
    message(conv, QStringLiteral("new"), QStringLiteral("me"), kStartMs + 3000, 0);
    settle();
    ASSERT_EQ(sends.count(QStringLiteral("send")), 1);
    EXPECT_EQ(sends.calls[0].text, QStringLiteral("text of failed"));
    EXPECT_EQ(sends.calls[0].replyToId, QStringLiteral("quoted"));
    EXPECT_EQ(ids(*bloc->ready()->messages), (QStringList{"quoted", "sent", "new"}));

    // A refused retry keeps the failed row, and a later tap retries again.
    message(conv, QStringLiteral("failed2"), QStringLiteral("me"), kStartMs + 4000, 4);
    sends.hold = false;
    sends.answers.push_back(MessageSendFailure{MessageSendFailureReason::unknown, nullptr, nullptr});
    bloc->add(RetryMessage{QStringLiteral("failed2")});
    settle();
    bloc->add(RetryMessage{QStringLiteral("failed2")});
    settle();
    EXPECT_EQ(sends.count(QStringLiteral("send")), 3);
    EXPECT_EQ(ids(*bloc->ready()->messages).count(QStringLiteral("failed2")), 0);
}

TEST_P(ThreadBlocTest, ARetriedMessageKeepsItsForwardedMark) {
    room(conv, QStringLiteral("direct"));
    message(conv, QStringLiteral("plain"), QStringLiteral("me"), kStartMs, 4);
    message(conv, QStringLiteral("passed-on"), QStringLiteral("me"), kStartMs + 1000, 4);
    tx([](storage::Conn& c) {
        return c.execute(QStringLiteral("UPDATE messages SET forwarded = 1 WHERE id = 'passed-on'"));
    });
    open(conv);
    const std::vector<std::pair<QString, bool>> cases = {{"plain", false}, {"passed-on", true}};
    for (const auto& [id, forwarded] : cases) {
        sends.calls.clear();
        bloc->add(RetryMessage{id});
        settle();
        ASSERT_EQ(sends.count(QStringLiteral("send")), 1) << id.toStdString();
        EXPECT_EQ(sends.calls[0].text, QStringLiteral("text of ") + id);
        EXPECT_EQ(sends.calls[0].forwarded, forwarded) << id.toStdString();
    }
}

TEST_P(ThreadBlocTest, AnUnchangedReactionSnapshotEmitsNothing) {
    room(conv, QStringLiteral("direct"));
    open(conv);
    const auto before = emitted.size();
    // A new message re-runs both watches; only the messages emit.
    arrives(QStringLiteral("p1"), QStringLiteral("me"), kStartMs + 10'000);
    EXPECT_EQ(emitted.size(), before + 1);
    tx([=](storage::Conn& c) {
        c.execute(
            QStringLiteral("INSERT INTO message_reactions (message_id, reactor_id, emoji, server_ts, reacted) "
                           "VALUES ('p1', 'peer', '👍', 1, 1)"));
        c.announce(QStringLiteral("message_reactions"));
        return 0;
    });
    settle();
    EXPECT_EQ(emitted.size(), before + 2);
    ASSERT_EQ(bloc->ready()->reactions.size(), 1u);
    EXPECT_EQ(bloc->ready()->reactions[0].first, QStringLiteral("p1"));
}

TEST_P(ThreadBlocTest, RevealsAreDeliveredOnceAndDeepOnesAfterTheWindowGrew) {
    room(conv, QStringLiteral("direct"));
    fill(conv, 600);
    open(conv);
    bloc->add(RevealMessage{QStringLiteral("m550")});
    settle();
    EXPECT_EQ(bloc->ready()->reveal, (MessageReveal{"m550", true}));
    bloc->add(RevealMessage{QStringLiteral("gone")});
    settle();
    EXPECT_EQ(bloc->ready()->reveal, (MessageReveal{"gone", false}));

    const auto before = emitted.size();
    bloc->add(RevealMessage{QStringLiteral("m99")});
    settle();
    ASSERT_GT(emitted.size(), before);
    // Nothing was emitted for the reveal itself: the next snapshot carries it.
    const auto* next = std::get_if<ThreadReady>(&emitted[before]);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->messages->size(), 551u);
    EXPECT_EQ(next->reveal, (MessageReveal{"m99", true}));
    arrives(QStringLiteral("p1"), QStringLiteral("peer"), kStartMs + 900'000);
    EXPECT_FALSE(bloc->ready()->reveal.has_value());
}

TEST_P(ThreadBlocTest, ReadingUpwardsPagesOlderRowsInAndTheJumpReturnsToTheNewest) {
    room(conv, QStringLiteral("direct"));
    fill(conv, 800);
    open(conv);
    EXPECT_FALSE(bloc->ready()->atStart);
    bloc->add(ViewThreadAt{10, 40});
    settle();
    EXPECT_EQ(bloc->ready()->messages->size(), 750u);
    bloc->add(ViewThreadAt{10, 40});
    settle();
    EXPECT_EQ(bloc->ready()->messages->size(), 800u);
    EXPECT_TRUE(bloc->ready()->atStart);
    EXPECT_TRUE(bloc->ready()->atNewest);
}

// A send handed back while the window is full leaves one row fewer on
// screen than the window read: the thread still goes on above it.
TEST_P(ThreadBlocTest, AWithdrawnSendNeitherEndsTheThreadNorStopsPagingOlder) {
    room(conv, QStringLiteral("direct"));
    fill(conv, 900);
    message(conv, QStringLiteral("b1"), QStringLiteral("me"), kStartMs + 1'000'000, 0);
    open(conv);
    ASSERT_EQ(bloc->ready()->messages->size(), 500u);
    const auto before = emitted.size();
    bloc->add(MessageWithdrawn{QStringLiteral("b1")});
    // A re-read that still holds the row (its delete is on its way).
    db().notifyMessagesChanged();
    settle();
    ASSERT_GT(emitted.size(), before + 1);
    EXPECT_EQ(bloc->ready()->messages->size(), 499u);
    for (auto i = before; i < emitted.size(); ++i) {
        const auto* ready = std::get_if<ThreadReady>(&emitted[i]);
        ASSERT_NE(ready, nullptr);
        EXPECT_FALSE(ready->atStart) << "emission " << i - before;
    }
    bloc->add(ViewThreadAt{10, 40});
    settle();
    EXPECT_EQ(bloc->ready()->messages->size(), 749u) << "an older page came in";
    EXPECT_FALSE(bloc->ready()->atStart);
}

TEST_P(ThreadBlocTest, NothingArrivesAfterClosing) {
    room(conv, QStringLiteral("direct"));
    open(conv);
    arrives(QStringLiteral("p1"), QStringLiteral("peer"), kStartMs + 10'000);
    EXPECT_EQ(clock.pendingTimers(), 1u);
    bloc->close();
    const auto before = emitted.size();
    advance(1000);
    arrives(QStringLiteral("p2"), QStringLiteral("peer"), kStartMs + 20'000);
    window.set(social::WindowState::focused);
    settle();
    EXPECT_EQ(emitted.size(), before);
    EXPECT_TRUE(told().empty());
}

TEST_P(ThreadBlocTest, TheJumpShowsPastThreeHundredTwentyPixelsAndTheRowsStay) {
    room(conv, QStringLiteral("direct"));
    fill(conv, 3);
    open(conv);
    const auto rows = bloc->ready()->messages;
    struct Case {
        double distance;
        bool shown;
    };
    const Case cases[] = {{0, false}, {320, false}, {321, true}, {5000, true}, {319, false}};
    for (const auto& c : cases) {
        bloc->add(Scrolled{c.distance});
        EXPECT_EQ(bloc->ready()->jumpShown, c.shown) << c.distance;
        EXPECT_EQ(bloc->ready()->messages, rows) << c.distance;
    }
    // The last move was a new state, and it brought no new rows.
    EXPECT_FALSE(bloc->ready()->newRows);
    // A new snapshot keeps the jump as it was.
    bloc->add(Scrolled{1000});
    arrives(QStringLiteral("p1"), QStringLiteral("peer"), kStartMs + 10'000);
    EXPECT_TRUE(bloc->ready()->newRows);
    EXPECT_TRUE(bloc->ready()->jumpShown);
}

TEST_P(ThreadBlocTest, AFailureIsNewsOnceEvenWhenAStateCarriesItAgain) {
    room(conv, QStringLiteral("direct"));
    open(conv);
    const MessageSendFailure refused{MessageSendFailureReason::noActiveDevice, nullptr, nullptr};
    sends.answers.push_back(refused);
    bloc->add(SendMessage{QStringLiteral("hi"), std::nullopt, std::nullopt});
    settle();
    ASSERT_TRUE(bloc->ready()->failure.has_value());
    EXPECT_TRUE(bloc->ready()->failureIsNews);
    // The receipts toggle carries the shown failure on: not news again.
    runTask(receipts.setEnabled(false));
    settle();
    ASSERT_TRUE(bloc->ready()->failure.has_value());
    EXPECT_FALSE(bloc->ready()->failureIsNews);
    // A second refusal after a plain state is news again.
    arrives(QStringLiteral("p1"), QStringLiteral("peer"), kStartMs + 10'000);
    sends.answers.push_back(refused);
    bloc->add(SendMessage{QStringLiteral("again"), std::nullopt, std::nullopt});
    settle();
    EXPECT_TRUE(bloc->ready()->failureIsNews);
}

// The holder goes away while its sends and reads wait: each wait ends there,
// the composer still hears how its send went, and nothing touches the gone
// holder.
TEST_P(ThreadBlocTest, AHolderGoneDuringItsWaitsEndsThemAndStillAnswersTheComposer) {
    room(conv, QStringLiteral("direct"));
    message(conv, QStringLiteral("failed"), QStringLiteral("me"), kStartMs, 4);
    open(conv);
    sends.hold = true;
    Completer<bool> done;
    bloc->add(SendMessage{QStringLiteral("hi"), std::nullopt, done});
    bloc->add(RetryMessage{QStringLiteral("failed")});
    bloc->add(DeleteMessage{bloc->ready()->messages->front()});
    bloc->add(RevealMessage{QStringLiteral("nowhere")});
    bloc->add(LoadMessages{});
    closeRoom();
    sends.release();
    settle();
    EXPECT_TRUE(runTask(done.future()));
    EXPECT_EQ(bloc, nullptr);
}

}  // namespace
}  // namespace kavru::thread::test
