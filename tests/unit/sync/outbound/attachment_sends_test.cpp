// Attachment sends: showing, staging, uploading, addressing, retry and cancel.
#include "core/sync/outbound/attachment_sends.h"

#include "base/async/completer.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class TransferFailure : public std::runtime_error {
public:
    TransferFailure() : std::runtime_error("too large") {}
};

class FakeMedia : public AttachmentPorts {
public:
    QCoro::Task<chat::v1::Attachment> describe(QString fileName, AttachmentContent) override {
        if (describeThrows == 1) throw TransferFailure();
        if (describeThrows == 2) throw std::logic_error("bug");
        chat::v1::Attachment a;
        a.set_filename(fileName.toStdString());
        co_return a;
    }
    QCoro::Task<void> requireRoomFor(int64_t) override { co_return; }
    bool isTransferFailure(const std::exception_ptr& e) override {
        try {
            std::rethrow_exception(e);
        } catch (const TransferFailure&) {
            return true;
        } catch (...) {
            return false;
        }
    }
    QCoro::Task<StagedUpload> stage(QString conv, chat::v1::Attachment, QString id, AttachmentContent) override {
        staged[id] = StagedUpload{id, conv};
        co_return StagedUpload{id, conv};
    }
    QCoro::Task<chat::v1::Attachment> run(StagedUpload upload) override {
        calls << "run " + upload.messageId;
        if (runGate) {
            Completer<void> g = *runGate;
            runGate.reset();
            co_await g.future();
        }
        if (cancelledUploads.contains(upload.messageId)) throw AttachmentUploadCancelled();
        chat::v1::Attachment a;
        a.set_storagekey("key-" + upload.messageId.toStdString());
        co_return a;
    }
    QCoro::Task<void> complete(StagedUpload u) override {
        calls << "complete " + u.messageId;
        co_return;
    }
    QCoro::Task<std::optional<StagedUpload>> forMessage(QString id) override {
        const auto it = staged.find(id);
        if (it == staged.end()) co_return std::nullopt;
        co_return std::optional<StagedUpload>(it->second);
    }
    QCoro::Task<void> cancel(StagedUpload u) override {
        cancelledUploads.insert(u.messageId);
        co_return;
    }
    QCoro::Task<void> insertPendingAttachmentRow(Bytes, QString, QString, bool, QString id, QString) override {
        calls << "show " + id;
        co_return;
    }
    QCoro::Task<void> failSend(QString id) override {
        calls << "fail " + id;
        co_return;
    }
    QCoro::Task<void> retrySend(QString id) override {
        calls << "retry " + id;
        co_return;
    }
    QCoro::Task<void> withdrawSend(QString id) override {
        calls << "withdraw " + id;
        co_return;
    }
    QCoro::Task<chat::v1::Attachment> copyForForward(chat::v1::Attachment description) override {
        calls << "copy " + QString::fromStdString(description.storagekey());
        if (copyThrows == 1) throw TransferFailure();
        if (copyThrows == 2) throw std::runtime_error("service down");
        description.set_storagekey("copy-of-" + description.storagekey());
        co_return description;
    }
    std::exception_ptr uploadGone() override { return std::make_exception_ptr(TransferFailure()); }
    int describeThrows = 0;
    int copyThrows = 0;
    std::map<QString, StagedUpload> staged;
    QSet<QString> cancelledUploads;
    std::optional<Completer<void>> runGate;
    QStringList calls;
};

class FakeSendContext : public SendContext {
public:
    QCoro::Task<bool> knownDeleted(QString) override { co_return false; }
    QCoro::Task<bool> hasNoDevices(QString) override { co_return false; }
    QCoro::Task<bool> askDeleted(QString) override { co_return false; }
    QCoro::Task<std::optional<std::vector<DeviceAddress>>> directTargets(QString peer) override {
        if (noDevice) co_return std::nullopt;
        co_return std::optional<std::vector<DeviceAddress>>(std::vector<DeviceAddress>{{peer, 1}});
    }
    QCoro::Task<std::vector<DeviceAddress>> groupTargets(QStringList) override {
        co_return std::vector<DeviceAddress>{};
    }
    QCoro::Task<std::optional<QString>> ownUserId() override { co_return std::optional<QString>(QString("me")); }
    QCoro::Task<std::optional<int64_t>> ownDeviceId() override { co_return std::optional<int64_t>(1); }
    QCoro::Task<std::optional<messages::MessageScope>> resolve(QString id) override {
        co_return std::optional<messages::MessageScope>(
            messages::MessageScope{messages::MessageScopeKind::direct, id, {"bob"}});
    }
    QCoro::Task<std::optional<storage::Message>> messageById(QString) override { co_return std::nullopt; }
    void invalidateDeviceCacheForUser(const QString& userId) override { invalidated << userId; }
    QCoro::Task<void> enqueue(OutboxSendRequest request) override {
        if (vanishing > 0) {
            --vanishing;
            throw DeviceGone(QStringLiteral("bob"), 7);
        }
        enqueued.push_back(request);
        co_return;
    }
    QString newId() override { return QStringLiteral("att-%1").arg(++ids); }
    bool noDevice = false;
    int vanishing = 0;
    QStringList invalidated;
    int ids = 0;
    std::vector<OutboxSendRequest> enqueued;
};

class AttachmentSendsTest : public kavru::test::LoopTest {
protected:
    FakeMedia media;
    FakeSendContext context;
    AttachmentMessageSender sender{context, media};
};

using R = MessageSendFailureReason;

TEST_F(AttachmentSendsTest, ShownStagedUploadedAndAddressed) {
    EXPECT_TRUE(succeeded(runTask(sender.sendAttachment("d1", "look", "cat.png", Bytes{1, 2, 3}))));
    EXPECT_EQ(media.calls, (QStringList{"show att-1", "run att-1", "complete att-1"}));
    ASSERT_EQ(context.enqueued.size(), 1u);
    EXPECT_TRUE(context.enqueued[0].rowAlreadyInserted);
    chat::v1::Attachment sent;
    ASSERT_TRUE(
        sent.ParseFromArray(context.enqueued[0].attachment->data(), int(context.enqueued[0].attachment->size())));
    EXPECT_EQ(sent.storagekey(), "key-att-1");
}

TEST_F(AttachmentSendsTest, RefusedFilesAndAddressing) {
    media.describeThrows = 1;
    const auto refused = runTask(sender.sendAttachment("d1", "", "big.bin", Bytes{}));
    ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(refused));
    EXPECT_EQ(std::get<MessageSendFailure>(refused).reason, R::attachmentFailed);
    EXPECT_TRUE(std::get<MessageSendFailure>(refused).attachmentFailure);
    media.describeThrows = 2;
    EXPECT_THROW(runTask(sender.sendAttachment("d1", "", "x", Bytes{})), std::logic_error);
    media.describeThrows = 0;
    context.noDevice = true;
    EXPECT_EQ(runTask(sender.sendAttachment("d1", "", "x", Bytes{})), failure(R::noActiveDevice));
    EXPECT_TRUE(media.calls.contains("fail att-1"));
}

TEST_F(AttachmentSendsTest, CancelDuringTheUploadWithdrawsAndTheLateEndIsNotAddressed) {
    media.runGate = Completer<void>();
    Completer<void> gate = *media.runGate;
    auto sending = sender.sendAttachment("d1", "", "x", Bytes{});
    drain();
    EXPECT_TRUE(runTask(sender.cancelAttachment("att-1")));
    gate.complete();
    EXPECT_EQ(runTask(std::move(sending)), failure(R::cancelled));
    EXPECT_TRUE(media.calls.contains("withdraw att-1"));
    EXPECT_TRUE(context.enqueued.empty());
    EXPECT_FALSE(runTask(sender.cancelAttachment("unknown")));
}

TEST_F(AttachmentSendsTest, RetryOfAGoneUploadAndOfAStagedOne) {
    const auto gone = runTask(sender.retryAttachment("gone"));
    ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(gone));
    EXPECT_EQ(std::get<MessageSendFailure>(gone).reason, R::attachmentFailed);
    EXPECT_TRUE(std::get<MessageSendFailure>(gone).attachmentFailure) << "the upload-gone transfer failure";
    EXPECT_FALSE(media.calls.contains("retry gone")) << "the message is left as it is";
    media.staged["m9"] = StagedUpload{"m9", "d1"};
    EXPECT_TRUE(succeeded(runTask(sender.retryAttachment("m9"))));
    EXPECT_TRUE(media.calls.contains("retry m9"));
}

// A device of the peer vanishing between listing and sealing costs one more
// try of the addressing; a second vanishing in a row fails the send.
TEST_F(AttachmentSendsTest, AVanishedDeviceIsForgottenAndTheAddressingTriedOnceMore) {
    struct Case {
        int vanishing;
        bool sent;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.vanishing);
        context.enqueued.clear();
        context.invalidated.clear();
        context.vanishing = c.vanishing;
        const auto result = runTask(sender.sendAttachment("d1", "", "x.png", Bytes{1}));
        EXPECT_EQ(succeeded(result), c.sent);
        EXPECT_EQ(context.enqueued.size(), c.sent ? 1u : 0u);
        EXPECT_EQ(context.invalidated.size(), static_cast<qsizetype>(std::min(c.vanishing, 1)));
        if (c.sent) {
            EXPECT_FALSE(context.enqueued[0].addressedTo.isEmpty()) << "stamped for the direct peer";
        }
    }
}

TEST_F(AttachmentSendsTest, AForwardedAttachmentGoesOutAsTheServicesCopy) {
    struct Case {
        const char* name;
        int copyThrows;
        int vanishing;
        bool noDevice;
        std::optional<R> refused;
        bool carriesTransferFailure;
    };
    const Case cases[] = {
        {"copied and addressed", 0, 0, false, std::nullopt, false},
        {"copied, a device vanished once", 0, 1, false, std::nullopt, false},
        {"the copy refused", 1, 0, false, R::attachmentFailed, true},
        {"the service failed", 2, 0, false, R::attachmentFailed, false},
        {"the peer has no device", 0, 0, true, R::noActiveDevice, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.enqueued.clear();
        media.calls.clear();
        media.copyThrows = c.copyThrows;
        context.vanishing = c.vanishing;
        context.noDevice = c.noDevice;
        chat::v1::Attachment source;
        source.set_storagekey("k1");
        source.set_filename("cat.png");
        const auto result = runTask(sender.forwardAttachment("d2", source, "look"));
        EXPECT_EQ(media.calls, QStringList{"copy k1"}) << "nothing is uploaded from the device";
        if (!c.refused) {
            ASSERT_TRUE(succeeded(result));
            ASSERT_EQ(context.enqueued.size(), 1u);
            const OutboxSendRequest& sent = context.enqueued[0];
            EXPECT_TRUE(sent.forwarded);
            EXPECT_FALSE(sent.rowAlreadyInserted) << "a new row";
            EXPECT_EQ(sent.body, "look");
            chat::v1::Attachment copy;
            ASSERT_TRUE(copy.ParseFromArray(sent.attachment->data(), int(sent.attachment->size())));
            EXPECT_EQ(copy.storagekey(), "copy-of-k1");
            EXPECT_EQ(copy.filename(), "cat.png");
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(result));
        const auto& f = std::get<MessageSendFailure>(result);
        EXPECT_EQ(f.reason, *c.refused);
        EXPECT_EQ(static_cast<bool>(f.attachmentFailure), c.carriesTransferFailure);
        EXPECT_TRUE(context.enqueued.empty());
    }
}

}  // namespace
}  // namespace kavru::sync
