// Sending into a text channel, the service's answers, and which socket
// frames reach the channel.
#include "base/random/uuid.h"
#include "tests/unit/channel/channel_chat_test_support.h"

namespace kavru::channel::test {
namespace {

// Drives sends through an already opened text channel and checks three things together: the rows
// shown, the frames written to the fake socket and the error text. A send starts as a row without
// a message id, tied to its frame by a client id. Acknowledgements, refusals, the author's own
// copy and history pages then settle that row by the same client id. Events are added to the bloc
// and need a drain() before their effect can be read, while the fixture's helpers are followed
// directly by checks. The fakes must be filled or switched before the event that reads them.
class ChannelSendTest : public ChannelChatTest {
protected:
    void SetUp() override {
        // Stored before opened() so that the window starts with messages 1, 2 and 3. The tests
        // index into that: rows()[1] is message 2 and rows()[2] is message 3.
        history.fill(1, 3);
        opened();
    }
};

TEST_F(ChannelSendTest, ASendShowsAPendingRowAndWritesTheFrame) {
    Completer<bool> done;
    // The text has blanks on both ends to show that the frame carries it trimmed, as "hi there".
    // The quoted row is message 2, which is where the replyTo of 2 comes from.
    bloc->add(ChannelChatSendRequested{QStringLiteral("  hi there \n"), rows()[1], done});
    drain();

    // No acknowledgement has been given yet, so the future's true means that the send was taken
    // and not that the service confirmed it. The ASSERT ends the test if the completer was left
    // open, before its future is run.
    ASSERT_TRUE(done.isCompleted());
    EXPECT_TRUE(runTask(done.future()));
    ASSERT_EQ(socket.sent.size(), 1u);
    EXPECT_EQ(socket.sent[0].type, QStringLiteral("channel_send"));
    EXPECT_EQ(socket.sent[0].text, QStringLiteral("hi there"));
    EXPECT_EQ(socket.sent[0].replyTo, 2);
    EXPECT_TRUE(isUuid(socket.sent[0].clientMsgId));
    const ChannelChatRow& row = rows().back();
    EXPECT_TRUE(row.pending());
    // Row and frame must share one client id, because later answers name the send by nothing else.
    EXPECT_EQ(row.clientId, socket.sent[0].clientMsgId);
    EXPECT_EQ(row.senderId, QStringLiteral("me"));
    ASSERT_TRUE(row.replyTo);
    EXPECT_EQ(row.replyTo->id, 2);
    EXPECT_EQ(row.replyTo->text, QStringLiteral("m2"));
}

TEST_F(ChannelSendTest, WhatCannotBeSentGivesTheTextBack) {
    struct Case {
        const char* name;
        QString text;
        bool connected;
        // Blank text is turned down silently, while a socket that is down also shows the general
        // error. In both cases the caller's future gives false, which tells it that the text was
        // not taken.
        const char* error;
    } cases[] = {
        {"only blanks", QStringLiteral(" \n\t"), true, ""},
        {"socket down", QStringLiteral("hi"), false, "Something went wrong. Try again."},
    };
    for (const Case& c : cases) {
        socket.sent.clear();
        socket.connected = c.connected;
        // Compared after the attempt to prove that no pending row was added, since such a row
        // would appear as an extra 0.
        const std::vector<int64_t> before = ids();
        Completer<bool> done;
        bloc->add(ChannelChatSendRequested{c.text, std::nullopt, done});
        drain();
        EXPECT_FALSE(runTask(done.future())) << c.name;
        EXPECT_TRUE(socket.sent.empty()) << c.name;
        EXPECT_EQ(ids(), before) << c.name;
        EXPECT_EQ(errorText(), QString::fromUtf8(c.error)) << c.name;
    }
}

TEST_F(ChannelSendTest, AReplyToARowWithoutAnIdOrDeletedCarriesNoQuote) {
    const QString pendingId = send(QStringLiteral("first"));
    const ChannelChatRow pendingRow = *rowWithClientId(pendingId);
    community(CommunityFrame::channelMessageDeleted, Json{{"channel_id", "ch1"}, {"message_id", 3}});
    const ChannelChatRow deletedRow = rows()[2];
    // This copy is taken before message 2 is deleted, so the copy itself still looks live. The
    // quote must be dropped because of what the channel now holds, not because of what the passed
    // row says. deletedRow above is the plain case, copied after its deletion.
    ChannelChatRow heldDeleted = rows()[1];
    community(CommunityFrame::channelMessageDeleted, Json{{"channel_id", "ch1"}, {"message_id", 2}});

    for (const ChannelChatRow& target : {pendingRow, deletedRow, heldDeleted}) {
        send(QStringLiteral("reply"), target);
        // The reply itself still goes out; what is missing is the quote, both in the frame and on
        // the new row, so the two agree.
        EXPECT_FALSE(socket.sent.back().replyTo);
        EXPECT_FALSE(rows().back().replyTo);
    }
}

TEST_F(ChannelSendTest, AnAcknowledgementConfirmsTheRowInItsPlace) {
    const QString clientId = send(QStringLiteral("hi"));
    send(QStringLiteral("then this"));
    ack(clientId, 8);

    // ids() gives 0 for a row without a message id. The first send takes id 8 where it stood,
    // ahead of the second send, which is still waiting; the confirmed row is not moved to the end.
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 3, 8, 0}));
    const ChannelChatRow* row = rowWithClientId(clientId);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->pending());
    EXPECT_EQ(row->text, QStringLiteral("hi"));
}

TEST_F(ChannelSendTest, EveryAcknowledgementMovesTheSendsStoredFiles) {
    const QString clientId = send(QStringLiteral("hi"));
    // Set before the acknowledgement so that the move it triggers fails. The fake still records
    // the attempt, which is how both moves can be compared below.
    files.fail = true;
    ack(clientId, 8);
    // No row here has this client id, yet its files are moved too: the move depends on the
    // acknowledgement and not on finding a row.
    ack(QStringLiteral("another holder's"), 9);
    EXPECT_EQ(files.moves,
              (std::vector<FakeChannelFiles::Move>{{clientId, 8}, {QStringLiteral("another holder's"), 9}}));
    // A failed move takes nothing from the acknowledgement.
    EXPECT_FALSE(rowWithClientId(clientId)->pending());
}

TEST_F(ChannelSendTest, TheMessageShownBeforeItsAcknowledgementStandsAlone) {
    const QString clientId = send(QStringLiteral("hi"));
    // A service that does not name the client id to its author.
    community(CommunityFrame::channelMessage, messageFrame(4, QStringLiteral("me")));
    // Message 4 came without a client id, so it could not be matched to the pending row and both
    // stood in the window. The acknowledgement links the client id to 4, and the two must become
    // one row, not two rows with the same id.
    ack(clientId, 4);
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 3, 4}));
}

TEST_F(ChannelSendTest, ARefusalFailsOnlyItsOwnRowWithItsText) {
    struct Case {
        // An empty code leaves the field out of the refusal altogether. That case and the
        // unfamiliar code both fall back to the general text, while rate_limited has words of its
        // own.
        std::optional<std::string> code;
        const char* en;
        const char* tr;
    } cases[] = {
        {"rate_limited", "Slow down — try again in a few seconds.", "Biraz yavaşla — birkaç saniye sonra tekrar dene."},
        {"VALIDATION_FAILED", "Something went wrong. Try again.", "Bir şeyler ters gitti. Tekrar dene."},
        {std::nullopt, "Something went wrong. Try again.", "Bir şeyler ters gitti. Tekrar dene."},
    };
    for (const Case& c : cases) {
        // The bloc is kept across the cases, so both sends are made anew in each round. The other
        // send goes out first and must stay pending, which shows that the refusal is matched by
        // client id and not by position.
        const QString other = send(QStringLiteral("other"));
        const QString mine = send(QStringLiteral("mine"));
        Json refusal{{"client_msg_id", mine.toStdString()}};
        if (c.code) refusal["code"] = *c.code;
        answer(AnswerFrame::refused, refusal);

        EXPECT_TRUE(rowWithClientId(mine)->failed);
        EXPECT_TRUE(rowWithClientId(other)->pending());
        EXPECT_EQ(errorText("en"), QString::fromUtf8(c.en));
        EXPECT_EQ(errorText("tr"), QString::fromUtf8(c.tr));
    }
}

// Frames the channel takes, and those it leaves alone.
TEST_F(ChannelSendTest, OnlyFramesAboutThisChannelOrItsSendsChangeIt) {
    struct Case {
        const char* name;
        // Chooses which helper delivers the payload and so which of the two kinds below is read;
        // the other kind is left at its default.
        bool community;
        CommunityFrame communityKind;
        AnswerFrame answerKind;
        Json payload;
        // The 0 is the send that waits in every case. A message that is accepted goes after it, as
        // in 1, 2, 3, 0, 7; a frame that is ignored leaves the first four entries as they were.
        std::vector<int64_t> ids;
    } cases[] = {
        {"another channel's message",
         true,
         CommunityFrame::channelMessage,
         {},
         Json{{"id", 7}, {"channel_id", "ch2"}, {"from_user", "peer"}},
         {1, 2, 3, 0}},
        {"a message without a numeric id",
         true,
         CommunityFrame::channelMessage,
         {},
         Json{{"id", "7"}, {"channel_id", "ch1"}, {"from_user", "peer"}},
         {1, 2, 3, 0}},
        {"a message named by its message id",
         true,
         CommunityFrame::channelMessage,
         {},
         Json{{"message_id", 7}, {"channel_id", "ch1"}, {"from_user", "peer"}},
         {1, 2, 3, 0, 7}},
        {"a message whose fields are of the wrong type",
         true,
         CommunityFrame::channelMessage,
         {},
         Json{{"id", 7}, {"channel_id", "ch1"}, {"from_user", 12}},
         {1, 2, 3, 0}},
        {"an acknowledgement of another send",
         false,
         {},
         AnswerFrame::channelAck,
         Json{{"client_msg_id", "another"}, {"message_id", 7}},
         {1, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        // History is refilled and the channel opened again so that a row accepted in one case,
        // such as 7, cannot reach the next.
        history.stored.clear();
        history.fill(1, 3);
        opened();
        send(QStringLiteral("waiting"));
        if (c.community)
            community(c.communityKind, c.payload);
        else
            answer(c.answerKind, c.payload);
        EXPECT_EQ(ids(), c.ids) << c.name;
    }
}

TEST_F(ChannelSendTest, AnErrorNamingACommandIsNotASendRefusal) {
    const QString clientId = send(QStringLiteral("hi"));
    // The client id matches the waiting row and the code is one that has its own text, so the
    // command id alone must keep this from being taken as a refusal of the send.
    answer(AnswerFrame::refused,
           Json{{"client_msg_id", clientId.toStdString()}, {"client_cmd_id", "cmd-1"}, {"code", "rate_limited"}});
    EXPECT_TRUE(rowWithClientId(clientId)->pending());
    EXPECT_FALSE(ready().error);
}

// A lost acknowledgement used to leave the row pending for good; the
// author's copy of the message now names the client id, and a send heard
// from by nobody turns failed in time.
TEST_F(ChannelSendTest, ASendWhoseAcknowledgementIsLostIsSettledOnce) {
    struct Case {
        const char* name;
        bool waitOut;  // the answer limit passes first
        // The ways in which a lost answer can still be made good: the author's own message frame,
        // an acknowledgement that comes late, or a history page read after a reconnect.
        enum { echo, lateAck, page } road;
    } cases[] = {
        {"echo before the limit", false, Case::echo},
        {"echo after the limit", true, Case::echo},
        {"acknowledged after the limit", true, Case::lateAck},
        {"a page after a reconnect", false, Case::page},
        {"a page after a reconnect, after the limit", true, Case::page},
    };
    for (const Case& c : cases) {
        history.stored.clear();
        history.fill(1, 3);
        opened();
        const QString clientId = send(QStringLiteral("hi"));
        // Stops one millisecond short of the limit, where the row must still be pending. The
        // further millisecond in the waiting cases reaches the limit exactly and turns it failed.
        clock.advance(ChannelChatBloc::kAnswerLimitMs - 1);
        drain();
        EXPECT_TRUE(rowWithClientId(clientId)->pending()) << c.name;
        if (c.waitOut) {
            clock.advance(1);
            drain();
            EXPECT_TRUE(rowWithClientId(clientId)->failed) << c.name;
            EXPECT_EQ(errorText(), QStringLiteral("Something went wrong. Try again.")) << c.name;
        }
        // The author's stored copy has id 4 and names the client id, which lets it replace the
        // waiting or failed row instead of standing beside it.
        Json own = messageFrame(4, QStringLiteral("me"));
        own["text"] = "hi";
        own["client_msg_id"] = clientId.toStdString();
        switch (c.road) {
        case Case::echo:
            community(CommunityFrame::channelMessage, own);
            break;
        case Case::lateAck:
            ack(clientId, 4);
            break;
        case Case::page:
            // Put into the store without a frame, so the channel can learn of it only from the
            // page that it reads after the reconnect.
            history.stored[4] = ChannelMessage::fromJson(own);
            reconnect();
            break;
        }
        EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 3, 4})) << c.name;
        const ChannelChatRow* row = rowWithClientId(clientId);
        ASSERT_TRUE(row) << c.name;
        // A row that had already turned failed must lose that mark as well, since the message did
        // arrive. The lookup also shows that a settled row keeps its client id.
        EXPECT_FALSE(row->pending() || row->failed) << c.name;
        // A late acknowledgement after the copy changes nothing.
        ack(clientId, 4);
        EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 3, 4})) << c.name;
    }
}

// A failed send goes out again under its client id and settles as a first
// send would; a row that did not fail, or a socket that is down, changes
// nothing but the complaint.
TEST_F(ChannelSendTest, AFailedSendIsSentAgainUnderItsClientId) {
    const QString clientId = send(QStringLiteral("again"));
    answer(AnswerFrame::refused, Json{{"client_msg_id", clientId.toStdString()}});
    ASSERT_TRUE(rowWithClientId(clientId)->failed);

    // A resend with the socket down must leave the row failed, so that it can be tried again, and
    // report the error.
    socket.connected = false;
    bloc->add(ChannelChatResendRequested{clientId});
    drain();
    EXPECT_TRUE(rowWithClientId(clientId)->failed);
    EXPECT_TRUE(ready().error);

    socket.connected = true;
    bloc->add(ChannelChatResendRequested{clientId});
    drain();
    EXPECT_EQ(socket.sent.back().clientMsgId, clientId);
    EXPECT_EQ(socket.sent.back().text, QStringLiteral("again"));
    EXPECT_TRUE(rowWithClientId(clientId)->pending());
    // The complaint from the attempt while the socket was down goes away once the resend is
    // written.
    EXPECT_FALSE(ready().error);

    // Pending again: the answer limit runs anew, and an ack confirms it.
    clock.advance(ChannelChatBloc::kAnswerLimitMs - 1);
    drain();
    EXPECT_TRUE(rowWithClientId(clientId)->pending());
    ack(clientId, 7);
    EXPECT_EQ(rowWithClientId(clientId)->messageId, std::optional<int64_t>(7));
    // Counted after the confirmation, so that a further resend of a row that now has id 7 can be
    // shown to write no second frame.
    const size_t written = socket.sent.size();
    bloc->add(ChannelChatResendRequested{clientId});
    drain();
    EXPECT_EQ(socket.sent.size(), written);
    EXPECT_FALSE(rowWithClientId(clientId)->failed);
}

}  // namespace
}  // namespace kavru::channel::test
