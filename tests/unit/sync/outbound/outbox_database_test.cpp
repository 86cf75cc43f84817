// The outbox over the real database: rows wait across a restart and go out
// on the next connect; failures count in the stored row.
#include "core/storage/app_database.h"
#include "core/messages/message_status.h"
#include "core/sync/outbound/outbox_store_db.h"

#include "tests/support/db_loop_test.h"
#include "tests/fakes/sync/outbox_fakes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class RecordingSocket : public OutboxSocket {
public:
    bool connected() const override { return up; }
    void sendDirect(const QString&, const QString& id, const std::vector<WireRecipient>&) override {
        if (!up || failing) throw std::runtime_error("WebSocket not connected");
        sent << id;
    }
    void sendFrame(const SenderKeyFrame& frame) override { sent << frame.messageId; }
    Subscription onConnected(std::function<void()> listener) override {
        return connected_.listen([listener](const int&) { listener(); });
    }
    Subscription onAnswer(std::function<void(const AnswerEvent&)> listener) override {
        return events_.listen(listener);
    }
    void connect() {
        up = true;
        connected_.add(1);
    }
    bool up = false;
    bool failing = false;
    QStringList sent;
    Stream<int> connected_;
    Stream<AnswerEvent> events_;
};

class OutboxDatabaseTest : public test::DatabaseLoopTest {
protected:
    void SetUp() override { openDatabase(); }
    void queue(const QString& id) {
        auto m = storage::MessagesCompanion::insert(id, "c1", "me", "hello", 0, messages::MessageStatus::sending);
        runTask(db->run(storage::q::insertMessage, m, clock.nowMs()));
        DirectWire w;
        w.recipients = {{"bob", 1, "QQ==", 10}};
        w.addressedTo = {"bob"};
        runTask(db->run(storage::q::enqueueOutbox,
                        storage::OutboxCompanion::insert(id, "c1", encodeStoredWire(w), R"(["bob"])")));
    }
    int64_t status(const QString& id) { return runTask(db->messageById(id))->status; }

    RecordingSocket socket;
    sync::test::NoOutboxKeys keys;
};

TEST_F(OutboxDatabaseTest, RowsWaitAcrossARestartAndGoOutOnConnect) {
    queue("m1");
    queue("m2");
    DatabaseOutboxStore store(*db);
    {
        OutboxManager before(store, socket, keys, clock);
        before.start();
        runTask(before.trySendById("m1"));
        EXPECT_TRUE(socket.sent.isEmpty());
    }
    OutboxManager after(store, socket, keys, clock);
    after.start();
    socket.connect();
    for (int i = 0; i < 50 && runTask(db->run(storage::q::outboxPendingCount)) > 0; ++i) drain();
    EXPECT_EQ(socket.sent.size(), 2);
    EXPECT_EQ(status("m1"), messages::MessageStatus::sent);
    EXPECT_EQ(status("m2"), messages::MessageStatus::sent);
    EXPECT_EQ(runTask(db->run(storage::q::outboxPendingCount)), 0);
}

TEST_F(OutboxDatabaseTest, FailedWritesCountInTheStoredRow) {
    queue("m1");
    DatabaseOutboxStore store(*db);
    OutboxManager outbox(store, socket, keys, clock);
    socket.up = true;
    socket.failing = true;
    runTask(outbox.trySendById("m1"));
    EXPECT_EQ(runTask(store.row("m1"))->retryCount, 1);
    EXPECT_TRUE(outbox.hasTimer("m1"));
    // A held row stored again keeps its count.
    auto row = *runTask(store.row("m1"));
    runTask(store.put(row));
    EXPECT_EQ(runTask(store.row("m1"))->retryCount, 1);
    EXPECT_EQ(status("m1"), messages::MessageStatus::sending);
}

}  // namespace
}  // namespace kavru::sync
