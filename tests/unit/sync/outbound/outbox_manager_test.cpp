// The outbox service over fakes of the database, the socket and the keys:
// retry schedule on the manual clock, secret acknowledgements per frame,
// holds and returns, refusals and re-addressing.
#include "core/messages/message_status.h"
#include "core/sync/outbound/outbox_manager.h"

#include "base/async/completer.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class FakeStore : public OutboxStore {
public:
    QCoro::Task<std::vector<OutboxRow>> pending() override {
        ++pendingReads;
        if (pendingGate) {
            Completer<void> gate = *pendingGate;
            co_await gate.future();
        }
        std::vector<OutboxRow> out;
        for (const auto& [id, row] : rows) out.push_back(row);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.queuedAtMs < b.queuedAtMs; });
        co_return out;
    }
    QCoro::Task<std::optional<OutboxRow>> row(QString id) override {
        ++rowReads;
        const auto it = rows.find(id);
        if (it == rows.end()) co_return std::nullopt;
        // A copy: QCoro moves from an lvalue co_returned into a task of another type.
        co_return std::optional<OutboxRow>(it->second);
    }
    QCoro::Task<void> put(OutboxRow row) override {
        const auto it = rows.find(row.id);
        if (it != rows.end()) {
            row.retryCount = it->second.retryCount;
            row.queuedAtMs = it->second.queuedAtMs;
        }
        rows[row.id] = row;
        co_return;
    }
    QCoro::Task<void> remove(QString id) override {
        rows.erase(id);
        co_return;
    }
    QCoro::Task<void> markFailed(QString id) override {
        if (rows.count(id)) ++rows[id].retryCount;
        co_return;
    }
    QCoro::Task<void> markSent(QString id) override {
        rows.erase(id);
        if (messages.count(id))
            messages[id].status = messages::advanceDeliveryStatus(messages[id].status, messages::MessageStatus::sent);
        co_return;
    }
    QCoro::Task<void> setStatus(QString id, int64_t status) override {
        if (messages.count(id)) messages[id].status = status;
        co_return;
    }
    QCoro::Task<std::optional<storage::Message>> message(QString id) override {
        const auto it = messages.find(id);
        if (it == messages.end()) co_return std::nullopt;
        co_return std::optional<storage::Message>(it->second);
    }
    QCoro::Task<void> deleteMessage(QString id) override {
        messages.erase(id);
        co_return;
    }

    void addMessage(const QString& id, const QString& conv, bool attachment = false) {
        storage::Message m;
        m.id = id;
        m.conversationId = conv;
        m.senderId = "me";
        m.content = "text of " + id;
        m.replyTo = QString("r-" + id);
        if (attachment) m.attachment = storage::Blob{1};
        messages[id] = m;
    }
    int64_t status(const QString& id) { return messages.at(id).status; }

    std::map<QString, OutboxRow> rows;
    std::map<QString, storage::Message> messages;
    std::optional<Completer<void>> pendingGate;
    int pendingReads = 0;
    int rowReads = 0;
};

class FakeSocket : public OutboxSocket {
public:
    bool connected() const override { return up; }
    void sendDirect(const QString&, const QString& id, const std::vector<WireRecipient>&) override {
        writes.push_back({id, clock ? clock->nowMs() : 0});
        if (failWrites || !up) throw std::runtime_error("WebSocket not connected");
    }
    void sendFrame(const SenderKeyFrame& frame) override {
        if (!up) throw std::runtime_error("WebSocket not connected");
        frames.push_back(frame);
    }
    Subscription onConnected(std::function<void()> listener) override {
        return connectedStream.listen([listener](const int&) { listener(); });
    }
    Subscription onAnswer(std::function<void(const AnswerEvent&)> listener) override { return events.listen(listener); }

    bool up = true;
    bool failWrites = false;
    Clock* clock = nullptr;
    std::vector<std::pair<QString, int64_t>> writes;
    std::vector<SenderKeyFrame> frames;
    Stream<int> connectedStream;
    Stream<AnswerEvent> events;
};

class FakeKeys : public OutboxKeys {
public:
    QCoro::Task<void> mustRenew(QString scopeId) override {
        renewed.push_back(scopeId);
        co_return;
    }
    void forgetDevicesOf(const QString& userId) override { forgotten.push_back(userId); }
    QCoro::Task<void> reAddress(OutboxRow row, StoredWire, Json mismatch) override {
        reAddressed.push_back(row.id + ":" + QString::fromStdString(mismatch.value("tag", std::string())));
        if (reAddressGate) {
            Completer<void> gate = *reAddressGate;
            reAddressGate.reset();
            co_await gate.future();
        }
        if (failReAddress) throw std::runtime_error("not a member");
        co_return;
    }
    QStringList renewed, forgotten, reAddressed;
    bool failReAddress = false;
    std::optional<Completer<void>> reAddressGate;
};

OutboxRow directRow(const QString& id, const QString& conv = "c1", bool change = false, int64_t queued = 0) {
    DirectWire w;
    w.recipients = {{"bob", 1, "QQ==", 11}};
    w.payload = Bytes{1};
    w.addressedTo = {"bob"};
    w.change = change;
    return OutboxRow{id, conv, encodeStoredWire(w), R"(["bob"])", 0, queued};
}

OutboxRow senderKeyRow(const QString& id, bool secret, int users, const QString& scope = "g1") {
    SenderKeyWire w;
    w.secret = secret;
    w.ciphertext = "Y3Q=";
    w.keyHandOut = "aA==";
    for (int i = 0; i < users; ++i) w.targets.push_back({QString("u%1").arg(i, 3, 10, QChar('0')), 1, std::nullopt});
    return OutboxRow{id, scope, encodeStoredWire(w), "[]", 0, 0};
}

// The service's answer as the router publishes it.
AnswerEvent event(const char* type, const char* json) {
    const SocketFrameReading reading = readSocketFrame(type, Json::parse(json));
    return std::get<AnswerEvent>(reading.frame.value());
}

class OutboxManagerTest : public kavru::test::LoopTest {
protected:
    OutboxManagerTest() : outbox(store, socket, keys, clock) { socket.clock = &clock; }
    void answer(const char* type, const char* json) { runTask(outbox.handleEvent(event(type, json))); }

    FakeStore store;
    FakeSocket socket;
    FakeKeys keys;
    OutboxManager outbox;
};

TEST_F(OutboxManagerTest, FailedWritesRetryOnScheduleAndTheThirtySecondFails) {
    store.addMessage("m1", "c1");
    store.rows["m1"] = directRow("m1");
    socket.failWrites = true;
    const int64_t t0 = clock.nowMs();
    runTask(outbox.trySendById("m1"));
    for (int i = 0; i < 40 && store.rows.count("m1"); ++i) clock.advance(30000);
    ASSERT_EQ(socket.writes.size(), 32u) << "one first try and 31 retries";
    const int64_t expectedGaps[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
    int64_t at = t0;
    EXPECT_EQ(socket.writes[0].second, t0);
    for (size_t i = 1; i < 8; ++i) {
        at += expectedGaps[std::min<size_t>(i - 1, 6)];
        EXPECT_EQ(socket.writes[i].second, at) << "retry " << i;
    }
    EXPECT_EQ(store.status("m1"), messages::MessageStatus::failed);
    EXPECT_FALSE(store.rows.count("m1"));
    EXPECT_EQ(keys.renewed, QStringList{"c1"});
    EXPECT_EQ(outbox.timerCount(), 0);
}

TEST_F(OutboxManagerTest, AWriteThatRecoversIsMarkedSent) {
    store.addMessage("m1", "c1");
    store.rows["m1"] = directRow("m1");
    socket.failWrites = true;
    runTask(outbox.trySendById("m1"));
    EXPECT_TRUE(outbox.hasTimer("m1"));
    EXPECT_EQ(store.rows["m1"].retryCount, 1);
    socket.failWrites = false;
    clock.advance(1000);
    EXPECT_EQ(store.status("m1"), messages::MessageStatus::sent);
    EXPECT_FALSE(store.rows.count("m1"));
    EXPECT_FALSE(outbox.hasTimer("m1"));
}

TEST_F(OutboxManagerTest, SocketDownKeepsRowsForTheNextConnect) {
    socket.up = false;
    store.addMessage("m1", "c1");
    store.addMessage("m2", "c1");
    store.rows["m2"] = directRow("m2", "c1", false, 20);
    store.rows["m1"] = directRow("m1", "c1", false, 10);
    outbox.start();
    runTask(outbox.trySendById("m1"));
    EXPECT_TRUE(socket.writes.empty());
    EXPECT_EQ(store.status("m1"), messages::MessageStatus::sending);
    socket.up = true;
    socket.connectedStream.add(1);
    drain();
    ASSERT_EQ(socket.writes.size(), 2u);
    EXPECT_EQ(socket.writes[0].first, "m1") << "oldest queued first";
    EXPECT_EQ(store.status("m2"), messages::MessageStatus::sent);
}

// A row handed over by the transaction that stored it goes out as given,
// without a read, and ends exactly like the same row sent by id.
TEST_F(OutboxManagerTest, AGivenRowGoesOutWithoutAReadLikeTheStoredOne) {
    struct Case {
        const char* name;
        OutboxRow row;
        bool failWrites;
        int64_t status;     // of the message afterwards
        bool rowKept;       // the outbox row afterwards
        bool retryPending;  // a retry timer afterwards
        size_t writes;      // direct writes and frames
    };
    const Case cases[] = {
        {"direct", directRow("m1"), false, messages::MessageStatus::sent, false, false, 1},
        {"failed write", directRow("m1"), true, messages::MessageStatus::sending, true, true, 1},
        {"secret", senderKeyRow("m1", true, 2, "chan"), false, messages::MessageStatus::sending, true, false, 1},
        {"group", senderKeyRow("m1", false, 2), false, messages::MessageStatus::sent, false, false, 1},
        {"undecodable", OutboxRow{"m1", "c1", bytesOf("[1]"), "[]", 0, 0}, false, messages::MessageStatus::failed,
         false, false, 0},
    };
    for (const auto& c : cases) {
        for (const bool given : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (given ? ", given" : ", by id"));
            FakeStore s;
            FakeSocket so;
            FakeKeys k;
            so.failWrites = c.failWrites;
            OutboxManager o(s, so, k, clock);
            s.addMessage("m1", c.row.conversationId);
            s.rows["m1"] = c.row;
            if (given) {
                runTask(o.trySend(c.row));
                EXPECT_EQ(s.rowReads, 0);
            } else {
                runTask(o.trySendById("m1"));
            }
            EXPECT_EQ(so.writes.size() + so.frames.size(), c.writes);
            EXPECT_EQ(s.status("m1"), c.status);
            EXPECT_EQ(s.rows.count("m1") > 0, c.rowKept);
            EXPECT_EQ(o.hasTimer("m1"), c.retryPending);
            if (c.retryPending) {
                EXPECT_EQ(s.rows["m1"].retryCount, 1);
            }
        }
    }
}

TEST_F(OutboxManagerTest, UndecodableRowFailsAtOnce) {
    store.addMessage("m1", "c1");
    store.rows["m1"] = OutboxRow{"m1", "c1", bytesOf("[1]"), "[]", 0, 0};
    runTask(outbox.trySendById("m1"));
    EXPECT_EQ(store.status("m1"), messages::MessageStatus::failed);
    EXPECT_FALSE(store.rows.count("m1"));
}

TEST_F(OutboxManagerTest, SecretSendIsSentAtItsLastFrameAcknowledgement) {
    store.addMessage("s1", "chan");
    store.rows["s1"] = senderKeyRow("s1", true, 101, "chan");
    runTask(outbox.trySendById("s1"));
    ASSERT_EQ(socket.frames.size(), 2u);
    EXPECT_EQ(outbox.pendingAcks("s1"), 2);
    EXPECT_TRUE(store.rows.count("s1")) << "kept until acknowledged";
    answer("secret_ack", R"({"client_msg_id":"s1"})");
    EXPECT_EQ(store.status("s1"), messages::MessageStatus::sending);
    EXPECT_EQ(outbox.pendingAcks("s1"), 1);
    answer("secret_ack", R"({"client_msg_id":"s1"})");
    EXPECT_EQ(outbox.pendingAcks("s1"), std::nullopt);
    EXPECT_EQ(store.status("s1"), messages::MessageStatus::sent);
    EXPECT_FALSE(store.rows.count("s1"));

    // After a restart the frame count is unknown: one acknowledgement suffices.
    store.addMessage("s2", "chan");
    store.rows["s2"] = senderKeyRow("s2", true, 150, "chan");
    OutboxManager restarted(store, socket, keys, clock);
    runTask(restarted.handleEvent(event("secret_ack", R"({"client_msg_id":"s2"})")));
    EXPECT_EQ(store.status("s2"), messages::MessageStatus::sent);
    // An acknowledgement for a group send or an unknown id changes nothing.
    store.addMessage("g", "g1");
    store.rows["g"] = senderKeyRow("g", false, 1);
    answer("secret_ack", R"({"client_msg_id":"g"})");
    answer("secret_ack", R"({"client_msg_id":"nobody"})");
    EXPECT_TRUE(store.rows.count("g"));
}

TEST_F(OutboxManagerTest, WaitRefusalHoldsAndSendsAgainAfterTheWait) {
    store.addMessage("m1", "c1");
    store.rows["m1"] = directRow("m1");
    runTask(outbox.trySendById("m1"));
    EXPECT_EQ(store.status("m1"), messages::MessageStatus::sent);
    answer("error", R"({"code":"rate_limited","client_msg_id":"m1","retry_after_seconds":12})");
    EXPECT_TRUE(outbox.isHeld("m1"));
    EXPECT_EQ(store.status("m1"), messages::MessageStatus::sending);
    EXPECT_TRUE(store.rows.count("m1"));
    answer("error", R"({"code":"try_again","client_msg_id":"m1"})");
    EXPECT_TRUE(store.messages.count("m1")) << "a second refusal while held is ignored";
    clock.advance(11999);
    EXPECT_EQ(socket.writes.size(), 1u);
    clock.advance(1);
    EXPECT_EQ(socket.writes.size(), 2u);
    EXPECT_EQ(store.status("m1"), messages::MessageStatus::sent);
    EXPECT_FALSE(outbox.isHeld("m1"));
}

TEST_F(OutboxManagerTest, TwentyHoldsThenReturnsChangeNotesExemptAttachmentsFail) {
    std::vector<ReturnedSend> returned;
    auto sub = outbox.returnedSends().listen([&](const ReturnedSend& r) { returned.push_back(r); });
    for (int i = 0; i < 20; ++i) {
        const QString id = QString("h%1").arg(i);
        store.addMessage(id, "c1");
        store.rows[id] = directRow(id);
        runTask(outbox.trySendById(id));
        runTask(outbox.handleEvent(
            event("error", qPrintable(QString(R"({"code":"rate_limited","client_msg_id":"%1"})").arg(id)))));
    }
    EXPECT_EQ(outbox.heldCount(), 20u);
    store.addMessage("m21", "c1");
    store.rows["m21"] = directRow("m21");
    runTask(outbox.trySendById("m21"));
    answer("error", R"({"code":"rate_limited","client_msg_id":"m21"})");
    drain();
    EXPECT_FALSE(store.messages.count("m21")) << "left the thread";
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].conversationId, "c1");
    EXPECT_EQ(returned[0].text, "text of m21");
    EXPECT_EQ(returned[0].reason, SendHoldReason::rateLimited);
    EXPECT_EQ(returned[0].replyTo, QString("r-m21"));

    store.rows["chg"] = directRow("chg", "c1", true);
    runTask(outbox.trySendById("chg"));
    answer("error", R"({"code":"try_again","client_msg_id":"chg"})");
    EXPECT_TRUE(outbox.isHeld("chg")) << "a change note is held whatever the count";

    store.addMessage("att", "c1", true);
    store.rows["att"] = directRow("att");
    runTask(outbox.trySendById("att"));
    answer("error", R"({"code":"try_again","client_msg_id":"att"})");
    drain();
    EXPECT_EQ(store.status("att"), messages::MessageStatus::failed) << "an attachment message is failed instead";
    EXPECT_EQ(returned.size(), 1u);
}

TEST_F(OutboxManagerTest, RefusalsByCode) {
    store.addMessage("d1", "c1");
    store.rows["d1"] = directRow("d1");
    socket.up = false;
    runTask(outbox.trySendById("d1"));
    answer("error", R"({"code":"PEER_BLOCKED","client_msg_id":"d1"})");
    EXPECT_EQ(store.status("d1"), messages::MessageStatus::failed);
    EXPECT_FALSE(store.rows.count("d1"));
    socket.up = true;

    store.addMessage("g1m", "g1");
    store.rows["g1m"] = senderKeyRow("g1m", false, 2);
    runTask(outbox.trySendById("g1m"));
    EXPECT_EQ(store.status("g1m"), messages::MessageStatus::sent);
    answer("error", R"({"code":"forbidden","client_msg_id":"g1m"})");
    EXPECT_EQ(store.status("g1m"), messages::MessageStatus::failed) << "a recent group send";
    EXPECT_EQ(keys.renewed, QStringList{"g1"});

    store.addMessage("dm", "c1");
    store.rows["dm"] = directRow("dm");
    runTask(outbox.trySendById("dm"));
    answer("error", R"({"code":"forbidden","client_msg_id":"dm"})");
    EXPECT_EQ(store.status("dm"), messages::MessageStatus::sent) << "a sent direct message stays";
    answer("error", R"({"code":"forbidden","client_cmd_id":"cmd-1"})");
    answer("error", R"({"code":"forbidden","client_msg_id":"channel-message"})");
    EXPECT_EQ(keys.renewed.size(), 1);
}

TEST_F(OutboxManagerTest, DeviceSetMismatchReAddressesOrFails) {
    store.addMessage("m1", "c1");
    store.rows["m1"] = directRow("m1");
    runTask(outbox.trySendById("m1"));
    answer("device_set_mismatch", R"({"client_msg_id":"m1","users":[{"user_id":"bob","active_device_ids":[1,2]},5]})");
    EXPECT_EQ(keys.reAddressed, QStringList{"m1:"});
    EXPECT_EQ(keys.forgotten, QStringList{"bob"});

    store.addMessage("gone", "g1");
    answer("device_set_mismatch", R"({"client_msg_id":"gone","users":[]})");
    EXPECT_EQ(store.status("gone"), messages::MessageStatus::failed);
    EXPECT_EQ(keys.renewed, QStringList{"g1"});
    store.addMessage("chan", "s1");
    answer("device_set_mismatch", R"({"client_msg_id":"chan","channel_id":"s1","users":[]})");
    EXPECT_EQ(store.status("chan"), messages::MessageStatus::sending);

    keys.failReAddress = true;
    store.addMessage("g2", "g2");
    store.rows["g2"] = senderKeyRow("g2", false, 1, "g2");
    answer("device_set_mismatch", R"({"client_msg_id":"g2","users":[{"user_id":"stranger"}]})");
    EXPECT_EQ(store.status("g2"), messages::MessageStatus::failed);
    EXPECT_FALSE(store.rows.count("g2"));
    EXPECT_TRUE(keys.renewed.contains("g2"));
}

TEST_F(OutboxManagerTest, AConnectDuringARunningFlushStartsNoSecondFlush) {
    store.addMessage("m1", "c1");
    store.rows["m1"] = directRow("m1");
    store.pendingGate = Completer<void>();
    Completer<void> gate = *store.pendingGate;
    outbox.start();
    socket.connectedStream.add(1);
    drain();
    EXPECT_EQ(store.pendingReads, 1);
    gate.complete();
    drain();
    EXPECT_EQ(socket.writes.size(), 1u);
    store.pendingGate.reset();
    socket.connectedStream.add(1);
    drain();
    EXPECT_EQ(store.pendingReads, 2) << "a later connect flushes again";
}

// The service stores what it reads a moment later, so a connection that
// ends may take the last sends it carried with it: on the next connection
// each send still at sent goes out once more, after nothing else.
TEST_F(OutboxManagerTest, SendsOfAnEndedConnectionGoOutAgainOnTheNextOne) {
    struct Case {
        const char* name;
        int64_t statusBeforeReconnect;  // -1: left as the write made it; -2: the row deleted
        bool resent;
    };
    const Case cases[] = {
        {"still sent", -1, true},
        {"delivered meanwhile", messages::MessageStatus::delivered, false},
        {"failed meanwhile", messages::MessageStatus::failed, false},
        {"gone from the thread meanwhile", -2, false},
    };
    outbox.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QString::fromUtf8(c.name);
        store.addMessage(id, "c1");
        store.rows[id] = directRow(id);
        socket.writes.clear();
        runTask(outbox.trySendById(id));
        ASSERT_EQ(store.status(id), messages::MessageStatus::sent);
        if (c.statusBeforeReconnect >= 0) store.messages[id].status = c.statusBeforeReconnect;
        if (c.statusBeforeReconnect == -2) store.messages.erase(id);
        socket.connectedStream.add(1);
        drain();
        EXPECT_EQ(socket.writes.size(), c.resent ? 2u : 1u);
        EXPECT_FALSE(store.rows.count(id));
        if (!store.messages.count(id)) continue;
        // Written again on this connection, it is kept for the next one.
        socket.writes.clear();
        socket.connectedStream.add(1);
        drain();
        EXPECT_EQ(socket.writes.size(), c.resent ? 1u : 0u);
        store.messages[id].status = messages::MessageStatus::delivered;
        socket.connectedStream.add(1);
        drain();
    }
}

TEST_F(OutboxManagerTest, ReAddressesOfOneIdRunInArrivalOrder) {
    store.addMessage("m1", "c1");
    store.rows["m1"] = directRow("m1");
    keys.reAddressGate = Completer<void>();
    Completer<void> gate = *keys.reAddressGate;
    auto first = outbox.handleEvent(event("device_set_mismatch", R"({"client_msg_id":"m1","users":[],"tag":"one"})"));
    auto second = outbox.handleEvent(event("device_set_mismatch", R"({"client_msg_id":"m1","users":[],"tag":"two"})"));
    drain();
    EXPECT_EQ(keys.reAddressed, QStringList{"m1:one"}) << "the second waits for the first";
    gate.complete();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(keys.reAddressed, (QStringList{"m1:one", "m1:two"}));
}

TEST_F(OutboxManagerTest, AttachmentHelpers) {
    store.addMessage("a1", "c1", true);
    store.rows["a1"] = directRow("a1");
    runTask(outbox.failAttachmentSend("a1"));
    EXPECT_EQ(store.status("a1"), messages::MessageStatus::failed);
    EXPECT_FALSE(store.rows.count("a1"));
    runTask(outbox.retryAttachmentSend("a1"));
    EXPECT_EQ(store.status("a1"), messages::MessageStatus::sending);
    runTask(outbox.withdrawAttachmentSend("a1"));
    EXPECT_FALSE(store.messages.count("a1"));
}

}  // namespace
}  // namespace kavru::sync
