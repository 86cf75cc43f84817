// A send the service refuses while twenty others are held comes back into
// the composer and leaves the thread: over the real database and outbox,
// the open chat's thread must no longer hold the row by the time the
// composer takes the text back, and no later re-read brings it back.
#include "core/messages/message_status.h"
#include "core/sync/outbound/outbox_store_db.h"
#include "features/chat/chat_adapters.h"
#include "features/chat/chat_scope.h"
#include "tests/fakes/chat/chat_fakes.h"
#include "tests/unit/thread/thread_test_support.h"
#include "tests/fakes/sync/outbox_fakes.h"

namespace kavru::chat::test {
namespace {

using storage::MessagesCompanion;
using thread::MessageWithdrawn;
using thread::test::ThreadDbTest;

class WrittenSocket final : public sync::OutboxSocket {
public:
    bool connected() const override { return true; }
    void sendDirect(const QString&, const QString& id, const std::vector<sync::WireRecipient>&) override {
        written << id;
    }
    void sendFrame(const SenderKeyFrame& frame) override { written << frame.messageId; }
    Subscription onConnected(std::function<void()>) override { return {}; }
    Subscription onAnswer(std::function<void(const AnswerEvent&)>) override { return {}; }
    QStringList written;
};

class ReturnedSendTest : public ThreadDbTest {
protected:
    const QString conv = QStringLiteral("c1");

    void SetUp() override {
        ThreadDbTest::SetUp();
        clock.setNow(kStartMs + 100'000);
        conversation(conv, QStringLiteral("direct"));
        fill(conv, 2);
        opened = ports.open(db(), receipts, clock, conv);
        bloc = &opened->holder();
        ports.screen.viewed = conv;
        bloc->add(thread::LoadMessages{});
        settle();
    }
    void TearDown() override {
        returned.cancel();
        outbox.dispose();
        bloc->close();
        opened.reset();
        drain();
    }
    void settle() {
        for (int i = 0; i < 6; ++i) {
            runTask(db().run([](storage::Conn&) { return 0; }));
            drain();
        }
    }
    // What the pipeline does for a text send: the message row (sending) and
    // its outbox row in one transaction, then the write; a direct message is
    // sent once written.
    void send(const QString& id, int64_t atMs) {
        sync::DirectWire wire;
        wire.recipients = {{"peer", 1, "QQ==", 10}};
        wire.addressedTo = {"peer"};
        tx([&](storage::Conn& c) {
            auto m = MessagesCompanion::insert(id, conv, QStringLiteral("me"), QStringLiteral("Busy ") + id, 0,
                                               messages::MessageStatus::sending);
            m.createdAt = storage::fromEpochMs(atMs);
            storage::q::insertMessage(c, m, atMs);
            storage::q::enqueueOutbox(c, storage::OutboxCompanion::insert(id, conv, sync::encodeStoredWire(wire),
                                                                          QStringLiteral(R"(["peer"])")));
            return 0;
        });
        runTask(outbox.trySendById(id));
    }
    void refuse(const QString& id) {
        Json payload = {{"code", "rate_limited"}, {"client_msg_id", id.toStdString()}, {"retry_after_seconds", 3600}};
        spawn(outbox.handleEvent(AnswerEvent{AnswerFrame::refused, payload}), "refusal");
    }
    QStringList shown() const { return ids(*bloc->ready()->messages); }

    FakeConversationPorts ports;
    ReadReceiptToggleService receipts{keychain};
    std::unique_ptr<ConversationThread> opened;
    thread::ThreadBloc* bloc = nullptr;
    WrittenSocket socket;
    sync::test::NoOutboxKeys keys;
    sync::DatabaseOutboxStore store{db()};
    sync::OutboxManager outbox{store, socket, keys, clock};
    Subscription returned;
};

TEST_F(ReturnedSendTest, TheThreadDropsAReturnedSendBeforeTheComposerTakesItBack) {
    // Twenty refused sends are held for a later try.
    for (int i = 1; i <= 20; ++i) {
        const QString id = QStringLiteral("h%1").arg(i);
        send(id, kStartMs + 10'000 + i);
        refuse(id);
        settle();
    }
    ASSERT_EQ(outbox.heldCount(), 20u);

    // The twenty-first goes out and is shown sent.
    send(QStringLiteral("b21"), kStartMs + 20'000);
    settle();
    ASSERT_TRUE(shown().contains("b21"));
    EXPECT_EQ(runTask(db().messageById(QStringLiteral("b21")))->status, messages::MessageStatus::sent);

    // Its refusal hands it back; the composer takes it as the outbox port gives it.
    ConversationOutbox port(db(), outbox, *bloc);
    std::vector<QStringList> threadAtHandBack;
    returned = port.watchReturned([&](const HandedBackSend& send) {
        EXPECT_EQ(send.text, "Busy b21");
        threadAtHandBack.push_back(shown());
    });
    refuse(QStringLiteral("b21"));
    // One database job at a time: the refusal's steps, then the hand-back.
    for (int i = 0; i < 50 && threadAtHandBack.empty(); ++i) {
        runTask(db().run([](storage::Conn&) { return 0; }));
        drain();
    }
    ASSERT_EQ(threadAtHandBack.size(), 1u);
    EXPECT_FALSE(threadAtHandBack[0].contains("b21")) << "the returned row was still in the thread";
    EXPECT_FALSE(runTask(db().messageById(QStringLiteral("b21"))).has_value());

    // Later re-reads, stale or fresh, keep it out.
    settle();
    EXPECT_FALSE(shown().contains("b21"));
    EXPECT_EQ(shown().size(), 22);
}

TEST_F(ReturnedSendTest, AWithdrawnRowStaysOutOfReReadsThatStillHoldItUntilOneComesWithout) {
    send(QStringLiteral("b1"), kStartMs + 20'000);
    settle();
    ASSERT_TRUE(shown().contains("b1"));
    bloc->add(MessageWithdrawn{QStringLiteral("b1")});
    EXPECT_FALSE(shown().contains("b1"));
    // A re-read that ran before the delete still holds the row.
    db().notifyMessagesChanged();
    settle();
    EXPECT_FALSE(shown().contains("b1"));
    // Once a re-read comes without it, the id is forgotten: a later row of
    // that id (none is ever made again) would show.
    runTask(db().run(storage::q::deleteMessage, QStringLiteral("b1")));
    settle();
    send(QStringLiteral("b1"), kStartMs + 21'000);
    settle();
    EXPECT_TRUE(shown().contains("b1"));
    // Unknown ids change nothing.
    const auto before = bloc->ready()->messages;
    bloc->add(MessageWithdrawn{QStringLiteral("nowhere")});
    EXPECT_EQ(bloc->ready()->messages, before);
}

}  // namespace
}  // namespace kavru::chat::test
