// Sending reactions, edits and deletes: gates and addressing. (That a change
// applied and queued is never reported as failed, its first try failing or
// not, is shown over the real outbox in sealing_enqueue_test.)
#include "core/sync/outbound/change_sender.h"
#include "core/crypto/payload/message_payload.h"

#include "base/log/log.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {

using crypto::MessagePayload;
namespace {

class FakeContext : public ChangeSendContext {
public:
    QCoro::Task<std::optional<QString>> ownUserId() override {
        co_return std::optional<QString>(own);
    }  // a copy: QCoro moves from lvalues
    QCoro::Task<std::optional<int64_t>> ownDeviceId() override { co_return std::optional<int64_t>(7); }
    QCoro::Task<std::optional<storage::Message>> messageById(QString) override { co_return std::nullopt; }
    QCoro::Task<bool> moderates(QString, QString) override { co_return isModerator; }
    QCoro::Task<bool> hasRoomFor(QString, QString) override { co_return room; }
    QCoro::Task<std::optional<messages::MessageScope>> resolve(QString id) override {
        if (id == "gone") co_return std::nullopt;
        if (id == "sec")
            co_return std::optional<messages::MessageScope>(
                messages::MessageScope{messages::MessageScopeKind::secret, id, {"me", "bob"}});
        co_return std::optional<messages::MessageScope>(
            messages::MessageScope{messages::MessageScopeKind::direct, id, {"bob"}});
    }
    QCoro::Task<std::vector<DeviceAddress>> chooseTargets(messages::MessageScope, size_t) override {
        if (refuse) throw AddressingFailure(*refuse);
        co_return std::vector<DeviceAddress>{{"bob", 1}};
    }
    QCoro::Task<void> queueChange(ChangeQueueRequest request) override {
        if (storeFails) throw std::runtime_error("disk full");
        if (vanishing > 0) {
            --vanishing;
            throw DeviceGone(QStringLiteral("bob"), 3);
        }
        queued.push_back(request);
        co_return;
    }
    QCoro::Task<void> removeFilesOfDeleted(messages::DeletedFiles) override { co_return; }
    void invalidateDeviceCacheForUser(const QString& userId) override { invalidated << userId; }
    QString newId() override { return QStringLiteral("change-%1").arg(++ids); }
    void applyOwn(storage::Conn&, const messages::ChangeNote&, const QString&, int64_t, const QString&,
                  messages::DeletedFiles&) override {}

    std::optional<QString> own = QString("me");
    bool isModerator = false, room = true, storeFails = false;
    std::optional<MessageSendFailureReason> refuse;
    std::vector<ChangeQueueRequest> queued;
    int vanishing = 0;
    QStringList invalidated;
    int ids = 0;
};

storage::Message row(const char* id, const char* conv, const char* sender, int64_t status = 2) {
    storage::Message m;
    m.id = id;
    m.conversationId = conv;
    m.senderId = sender;
    m.content = "hello";
    m.status = status;
    return m;
}

class ChangeSenderTest : public kavru::test::LoopTest {
protected:
    FakeContext context;
    MessageChangeSender sender{context};
};

using R = MessageSendFailureReason;

MessageSendResult fail(R r) {
    return failure(r);
}

TEST_F(ChangeSenderTest, NothingKeptIsUnknown) {
    context.storeFails = true;
    const auto result = runTask(sender.sendDelete(row("m1", "c1", "me")));
    ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(result));
    EXPECT_EQ(std::get<MessageSendFailure>(result).reason, R::unknown);
    EXPECT_TRUE(std::get<MessageSendFailure>(result).error);
    EXPECT_TRUE(context.queued.empty());
}

TEST_F(ChangeSenderTest, Gates) {
    EXPECT_EQ(runTask(sender.sendReaction(row("m1", "c1", "bob", 0), "A", true)), fail(R::notChangeable))
        << "still sending";
    EXPECT_EQ(runTask(sender.sendReaction(row("m1", "c1", "bob", 0), "A", false)),
              MessageSendResult(MessageSendSuccess{}));
    EXPECT_EQ(runTask(sender.sendReaction(row("m1", "c1", "bob"), "AB", true)), fail(R::notChangeable));
    context.room = false;
    EXPECT_EQ(runTask(sender.sendReaction(row("m1", "c1", "bob"), "A", true)), fail(R::notChangeable)) << "21st emoji";
    EXPECT_EQ(runTask(sender.sendEdit(row("m1", "c1", "bob"), "x")), fail(R::notChangeable)) << "only own messages";
    EXPECT_EQ(runTask(sender.sendEdit(row("m1", "c1", "me"), "  ")), fail(R::notChangeable));
    EXPECT_EQ(runTask(sender.sendDelete(row("m1", "c1", "bob"))), fail(R::notChangeable));
    context.isModerator = true;
    EXPECT_EQ(runTask(sender.sendDelete(row("m1", "c1", "bob"))), MessageSendResult(MessageSendSuccess{}));
    EXPECT_EQ(runTask(sender.sendDelete(row("m1", "gone", "me"))), fail(R::conversationNotFound));
    context.refuse = R::noActiveDevice;
    EXPECT_EQ(runTask(sender.sendDelete(row("m1", "c1", "me"))), fail(R::noActiveDevice));
    context.own.reset();
    EXPECT_EQ(runTask(sender.sendDelete(row("m1", "c1", "me"))), fail(R::notSignedIn));
}

TEST_F(ChangeSenderTest, DirectAndSecretAddressing) {
    runTask(sender.sendReaction(row("m1", "c1", "bob"), "A", true));
    ASSERT_EQ(context.queued.size(), 1u);
    const auto& direct = context.queued[0];
    EXPECT_NE(direct.changeId, "m1");
    EXPECT_EQ(direct.addressedTo, QStringList{"bob"});
    const auto decoded = MessagePayload::decode(direct.payload);
    EXPECT_EQ(decoded.content.conversationid(), "c1");
    EXPECT_EQ(decoded.content.react().target().messageid(), "m1");
    EXPECT_TRUE(decoded.content.react().on());

    runTask(sender.sendEdit(row("m2", "sec", "me"), "new"));
    ASSERT_EQ(context.queued.size(), 2u);
    const auto secret = MessagePayload::decode(context.queued[1].payload).content;
    EXPECT_TRUE(context.queued[1].addressedTo.isEmpty());
    EXPECT_EQ(secret.conversationid(), "");
    EXPECT_EQ(secret.edit().target().senderuserid(), "me");
    EXPECT_EQ(secret.edit().target().senderdeviceid(), 7u);

    runTask(sender.sendReaction(row("m3:bob:3", "sec", "bob"), "A", true));
    const auto qualified = MessagePayload::decode(context.queued[2].payload).content;
    EXPECT_EQ(qualified.react().target().messageid(), "m3");
    EXPECT_EQ(qualified.react().target().senderuserid(), "bob");
}

// A device vanishing between listing and sealing costs a direct change one
// more try with the peer's devices listed again; a second vanishing, or one
// in a secret channel, fails it with nothing kept.
TEST_F(ChangeSenderTest, AVanishedDeviceIsListedAgainOnceForADirectChange) {
    struct Case {
        const char* conversation;
        int vanishing;
        bool sent;
        int invalidated;
    };
    for (const Case c :
         {Case{"c1", 0, true, 0}, Case{"c1", 1, true, 1}, Case{"c1", 2, false, 1}, Case{"sec", 1, false, 0}}) {
        SCOPED_TRACE(std::string(c.conversation) + " " + std::to_string(c.vanishing));
        context.queued.clear();
        context.invalidated.clear();
        context.vanishing = c.vanishing;
        const auto result = runTask(sender.sendEdit(row("m1", c.conversation, "me"), "new words"));
        EXPECT_EQ(succeeded(result), c.sent);
        if (!c.sent) {
            ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(result));
            EXPECT_EQ(std::get<MessageSendFailure>(result).reason, R::unknown) << "the vanished device's failure";
        }
        EXPECT_EQ(context.queued.size(), c.sent ? 1u : 0u);
        EXPECT_EQ(context.invalidated.size(), static_cast<qsizetype>(c.invalidated));
    }
}

}  // namespace
}  // namespace kavru::sync
