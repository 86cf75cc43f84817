// Text sends: checks, replies, size limits and the device-gone retry.
#include "core/crypto/payload/message_payload.h"
#include "core/sync/outbound/message_sender.h"

#include "base/async/completer.h"
#include "base/async/guarded.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {

using crypto::MessagePayload;
namespace {

// Every call is recorded; the one named by holdAt waits for `gate`.
class FakeSend : public SendContext {
public:
    QCoro::Task<bool> knownDeleted(QString) override { co_return false; }
    QCoro::Task<bool> hasNoDevices(QString) override { co_return false; }
    QCoro::Task<bool> askDeleted(QString) override { co_return false; }
    QCoro::Task<std::optional<std::vector<DeviceAddress>>> directTargets(QString peer) override {
        auto waiting = pause("directTargets");
        co_await waiting;
        co_return std::optional<std::vector<DeviceAddress>>(std::vector<DeviceAddress>{{peer, 1}});
    }
    QCoro::Task<std::vector<DeviceAddress>> groupTargets(QStringList members) override {
        auto waiting = pause("groupTargets");
        co_await waiting;
        std::vector<DeviceAddress> out;
        for (const auto& m : members) out.push_back({m, 1});
        co_return out;
    }
    QCoro::Task<std::optional<QString>> ownUserId() override {
        auto waiting = pause("ownUserId");
        co_await waiting;
        co_return std::optional<QString>(own);
    }
    QCoro::Task<std::optional<int64_t>> ownDeviceId() override {
        auto waiting = pause("ownDeviceId");
        co_await waiting;
        co_return std::optional<int64_t>(3);
    }
    QCoro::Task<std::optional<messages::MessageScope>> resolve(QString id) override {
        auto waiting = pause("resolve");
        co_await waiting;
        if (id == "d1")
            co_return std::optional<messages::MessageScope>(
                messages::MessageScope{messages::MessageScopeKind::direct, "d1", {"bob"}});
        if (id == "g1")
            co_return std::optional<messages::MessageScope>(
                messages::MessageScope{messages::MessageScopeKind::group, "g1", {"me", "bob"}});
        if (id == "s1")
            co_return std::optional<messages::MessageScope>(
                messages::MessageScope{messages::MessageScopeKind::secret, "s1", {"me", "bob"}});
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<storage::Message>> messageById(QString id) override {
        auto waiting = pause("messageById");
        co_await waiting;
        const auto it = rows.find(id);
        if (it == rows.end()) co_return std::nullopt;
        co_return std::optional<storage::Message>(it->second);
    }
    void invalidateDeviceCacheForUser(const QString& userId) override {
        calls << QStringLiteral("invalidate");
        invalidated << userId;
    }
    QCoro::Task<void> enqueue(OutboxSendRequest request) override {
        auto waiting = pause("enqueue");
        co_await waiting;
        if (goneTimes > 0) {
            --goneTimes;
            throw DeviceGone("bob", 2);
        }
        requests.push_back(request);
        co_return;
    }
    QString newId() override { return QStringLiteral("id-%1").arg(++ids); }

    QCoro::Task<void> pause(QString call) {
        calls << call;
        if (call == holdAt) co_await gate.future();
    }

    QStringList calls;
    QString holdAt;
    Completer<void> gate;
    std::optional<QString> own = QString("me");
    std::map<QString, storage::Message> rows;
    int goneTimes = 0, ids = 0;
    QStringList invalidated;
    std::vector<OutboxSendRequest> requests;
};

class MessageSenderTest : public kavru::test::LoopTest {
protected:
    MessageSendResult send(const char* scope, QString text, std::optional<storage::Message> reply = std::nullopt) {
        return runTask(sender.send(scope, std::move(text), std::move(reply)));
    }
    FakeSend context;
    MessageSender sender{context};
};

using R = MessageSendFailureReason;

TEST_F(MessageSenderTest, ChecksAndSizeLimits) {
    EXPECT_EQ(send("nowhere", "x"), failure(R::conversationNotFound));
    EXPECT_TRUE(succeeded(send("g1", QString(16241, QChar('a'))))) << "16246 payload bytes";
    EXPECT_EQ(send("g1", QString(16242, QChar('a'))), failure(R::messageTooLong));
    EXPECT_TRUE(succeeded(send("d1", QString(40000, QChar('a'))))) << "no limit for direct payloads";
    context.own.reset();
    EXPECT_EQ(send("d1", "x"), failure(R::notSignedIn));
}

TEST_F(MessageSenderTest, DirectSendsAreStampedAndRetriedOnceAfterAVanishedDevice) {
    context.goneTimes = 1;
    EXPECT_TRUE(succeeded(send("d1", "hello")));
    EXPECT_EQ(context.invalidated, QStringList{"bob"});
    ASSERT_EQ(context.requests.size(), 1u);
    const auto& r = context.requests[0];
    EXPECT_EQ(r.addressedTo, QStringList{"bob"});
    EXPECT_EQ(MessagePayload::decode(r.payload).content.conversationid(), "d1");
    EXPECT_EQ(r.body, "hello");
    context.goneTimes = 2;
    const auto twice = send("d1", "again");
    ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(twice));
    EXPECT_EQ(std::get<MessageSendFailure>(twice).reason, R::unknown);
}

TEST_F(MessageSenderTest, RepliesSkipDeletedMessagesAndQualifySecretTargets) {
    storage::Message answered;
    answered.id = "m1:bob:4";
    answered.conversationId = "s1";
    answered.senderId = "bob";
    answered.content = "question";
    answered.status = 2;
    EXPECT_TRUE(succeeded(send("s1", "answer", answered)));
    const auto secret = MessagePayload::decode(context.requests.back().payload).content;
    EXPECT_EQ(secret.reply().target().messageid(), "m1");
    EXPECT_EQ(secret.reply().target().senderuserid(), "bob");
    EXPECT_EQ(secret.reply().target().senderdeviceid(), 4u);
    EXPECT_EQ(secret.reply().quote().text(), "question");
    EXPECT_EQ(context.requests.back().reply->rowId, "m1:bob:4");
    EXPECT_TRUE(context.requests.back().addressedTo.isEmpty());

    auto deleted = answered;
    deleted.deletedBy = storage::MessageDeletedBy::author;
    context.rows[answered.id] = deleted;  // the stored row wins over the caller's copy
    EXPECT_TRUE(succeeded(send("s1", "late answer", answered)));
    EXPECT_FALSE(MessagePayload::decode(context.requests.back().payload).content.has_reply());
    EXPECT_FALSE(context.requests.back().reply);
}

// A sender destroyed while one of its waits is pending ends the send at that
// wait: the caller sees OwnerGone and nothing after the wait runs (a vanished
// device is not retried, no request reaches the outbox).
TEST_F(MessageSenderTest, ASenderDestroyedDuringAWaitGoesNoFurther) {
    storage::Message answered;
    answered.id = "m1";
    answered.conversationId = "d1";
    answered.senderId = "bob";
    answered.content = "question";
    struct Case {
        const char* holdAt;
        const char* scope;
        bool reply;
        int goneTimes;
    };
    const Case cases[] = {
        {"ownUserId", "d1", false, 0},  {"resolve", "d1", false, 0},       {"messageById", "d1", true, 0},
        {"ownDeviceId", "d1", true, 0}, {"directTargets", "d1", false, 0}, {"groupTargets", "g1", false, 0},
        {"enqueue", "d1", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holdAt);
        FakeSend held;
        held.holdAt = c.holdAt;
        held.goneTimes = c.goneTimes;
        auto doomed = std::make_unique<MessageSender>(held);
        auto running = doomed->send(c.scope, "hi", c.reply ? std::optional<storage::Message>(answered) : std::nullopt);
        drain();
        ASSERT_EQ(held.calls.back(), c.holdAt) << "waits there";
        const QStringList before = held.calls;
        doomed.reset();
        held.gate.complete();
        EXPECT_THROW(runTask(std::move(running)), OwnerGone);
        EXPECT_EQ(held.calls, before) << "nothing after the wait";
        EXPECT_TRUE(held.requests.empty());
    }
}

}  // namespace
}  // namespace kavru::sync
