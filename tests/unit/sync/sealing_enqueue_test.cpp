// The enqueue step over the encryption layer: a direct message is sealed for
// every device of the peer in the transaction that stores its message row
// (sending) and outbox row; the row waits across a restart while the socket
// is down, and the frame that goes out carries one ciphertext per device,
// each of which that device opens.
#include "core/crypto/payload/message_payload.h"
#include "core/storage/queries.h"
#include "core/sync/message_status.h"
#include "core/sync/outbox_store_db.h"
#include "core/sync/sealing_enqueue.h"

#include "tests/support/loop_test.h"

#include "crypto_device.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

using crypto::MessagePayload;
using crypto::test::kAliceId;
using crypto::test::kBobId;

struct SentDirect {
    QString conversationId;
    QString messageId;
    std::vector<WireRecipient> recipients;
};

class RecordingSocket : public OutboxSocket {
public:
    bool connected() const override { return up; }
    void sendDirect(const QString& conv, const QString& id, const std::vector<WireRecipient>& recipients) override {
        if (!up) throw std::runtime_error("WebSocket not connected");
        sent.push_back(SentDirect{conv, id, recipients});
    }
    void sendFrame(const SenderKeyFrame&) override { ADD_FAILURE() << "no sender-key frame expected"; }
    Subscription onConnected(std::function<void()> listener) override {
        return connected_.listen([listener](const int&) { listener(); });
    }
    Subscription onEvent(std::function<void(const WsEvent&)> listener) override { return events_.listen(listener); }
    bool up = false;
    std::vector<SentDirect> sent;
    Stream<int> connected_;
    Stream<WsEvent> events_;
};

class NoKeys : public OutboxKeys {
public:
    QCoro::Task<void> mustRenew(QString) override { co_return; }
    void forgetDevicesOf(const QString&) override {}
    QCoro::Task<void> reAddress(OutboxRow, StoredWire, Json) override { co_return; }
};

Bytes bytesOfBase64(const QString& b64) {
    const QByteArray raw = QByteArray::fromBase64(b64.toLatin1());
    return Bytes(raw.begin(), raw.end());
}

class SealingEnqueueTest : public kavru::test::LoopTest {
protected:
    void SetUp() override {
        clock.setNow(1'700'000'000'000);
        alice = std::make_unique<test::DatabaseDevice>(kAliceId, 1, clock, api);
        runTask(alice->open());
        alice->publish([this](auto task) { return runTask(std::move(task)); });
        bob1.publish(api);
        bob2.publish(api);
        auto direct = storage::ConversationsCompanion::insert("d1", QString::fromStdString(kBobId));
        runTask(alice->appDb->insertConversationIfAbsent(direct));
    }

    OutboxSendRequest request(const char* id, const char* body) {
        OutboxSendRequest r;
        r.messageId = id;
        r.scope = MessageScope{MessageScopeKind::direct, "d1", {QString::fromStdString(kBobId)}};
        r.ownUserId = QString::fromStdString(kAliceId);
        r.addressedTo = r.scope.memberIds;
        r.body = body;
        const Bytes text = MessagePayload::encodeText(body, false, nullptr);
        r.payload = MessagePayload::inConversation(text, "d1");
        r.targets = {{QString::fromStdString(kBobId), 1}, {QString::fromStdString(kBobId), 2}};
        return r;
    }
    Bytes openAt(crypto::test::Device& device, const WireRecipient& r) {
        crypto::Delivery d;
        d.fromUser = kAliceId;
        d.fromDevice = 1;
        d.msgType = int(r.msgType);
        return runTask(device.chat.decryptToBytes(d, bytesOfBase64(r.ciphertext)));
    }

    crypto::test::FakeKeyApi api;
    crypto::test::Device bob1{kBobId, 1, api};
    crypto::test::Device bob2{kBobId, 2, api};
    std::unique_ptr<test::DatabaseDevice> alice;
    RecordingSocket socket;
    NoKeys keys;
};

TEST_F(SealingEnqueueTest, SealedPerDeviceStoredWaitsAcrossRestartAndOpensOnEachDevice) {
    {
        DatabaseOutboxStore store(*alice->appDb);
        OutboxManager outbox(store, socket, keys, clock);
        outbox.start();
        SealingEnqueue enqueue(*alice->chat, outbox, [this] { return clock.nowMs(); });
        runTask(enqueue.enqueueSend(request("m1", "hello both")));
        EXPECT_TRUE(socket.sent.empty()) << "the socket is down";
        const auto row = runTask(alice->appDb->messageById("m1"));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, MessageStatus::sending);
        EXPECT_EQ(row->content, "hello both");
        outbox.dispose();
    }

    alice->restart();
    runTask(alice->open());
    DatabaseOutboxStore store(*alice->appDb);
    const auto pending = runTask(store.pending());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, "m1");
    const auto wire = std::get<DirectWire>(decodeStoredWire(pending[0].wire));
    ASSERT_EQ(wire.recipients.size(), 2u);
    EXPECT_EQ(wire.payload, request("m1", "hello both").payload) << "kept for re-sealing";

    OutboxManager outbox(store, socket, keys, clock);
    outbox.start();
    socket.up = true;
    runTask(outbox.flush());
    ASSERT_EQ(socket.sent.size(), 1u);
    const SentDirect& frame = socket.sent[0];
    EXPECT_EQ(frame.conversationId, "d1");
    EXPECT_EQ(frame.messageId, "m1");
    ASSERT_EQ(frame.recipients.size(), 2u);
    EXPECT_NE(frame.recipients[0].ciphertext, frame.recipients[1].ciphertext);
    for (const auto& r : frame.recipients) {
        EXPECT_EQ(r.userId, QString::fromStdString(kBobId));
        EXPECT_EQ(r.msgType, 10) << "a first message for each new session";
        auto& device = r.deviceId == 1 ? bob1 : bob2;
        const auto opened = MessagePayload::decode(openAt(device, r));
        EXPECT_EQ(opened.body(), "hello both") << "device " << r.deviceId;
        EXPECT_EQ(opened.content.conversationid(), "d1");
    }
    EXPECT_EQ(runTask(alice->appDb->messageById("m1"))->status, MessageStatus::sent);
    EXPECT_TRUE(runTask(store.pending()).empty());
    outbox.dispose();
}

TEST_F(SealingEnqueueTest, NothingIsStoredWhenADeviceIsGone) {
    DatabaseOutboxStore store(*alice->appDb);
    OutboxManager outbox(store, socket, keys, clock);
    outbox.start();
    SealingEnqueue enqueue(*alice->chat, outbox, [this] { return clock.nowMs(); });
    auto r = request("m1", "hi");
    r.targets.push_back({QString::fromStdString(kBobId), 9});
    EXPECT_THROW(runTask(enqueue.enqueueSend(r)), crypto::DeviceGone);
    EXPECT_FALSE(runTask(alice->appDb->messageById("m1")));
    EXPECT_TRUE(runTask(store.pending()).empty());
    outbox.dispose();
}

}  // namespace
}  // namespace kavru::sync
