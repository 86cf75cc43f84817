// Attachment messages over the real media area: the send pipeline's
// attachment sender on the real upload manager, describer, media store and
// outbox helpers over a real database, with the service and the bucket
// faked; then what the chat reads of a committed attachment's sources.

#include "app/attachment_bindings.h"
#include "app/media_bindings.h"
#include "base/async/completer.h"
#include "core/media/attachment_uploads.h"
#include "core/media/media_store.h"
#include "core/media/transfer_failure.h"
#include "core/network/ws_manager.h"
#include "core/messages/message_status.h"
#include "core/storage/queries.h"
#include "core/sync/outbound/outbox_manager.h"
#include "core/sync/outbound/outbox_store_db.h"
#include "core/sync/outbound/upload_resumer.h"
#include "tests/unit/media/media_support.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace kavru {
namespace {

using media::test::FakeAttachments;
using media::test::FakeBucket;
using media::test::MediaDbTest;
using sync::MessageSendFailure;
using sync::MessageSendFailureReason;
namespace MessageStatus = sync::MessageStatus;

Bytes pngOf(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(40, 120, 200));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return Bytes(out.begin(), out.end());
}

class NoSocket final : public sync::OutboxSocket {
public:
    bool connected() const override { return false; }
    void sendDirect(const QString&, const QString&, const std::vector<sync::WireRecipient>&) override {}
    void sendFrame(const SenderKeyFrame&) override {}
    Subscription onConnected(std::function<void()>) override { return {}; }
    Subscription onEvent(std::function<void(const WsEvent&)>) override { return {}; }
};

class NoKeys final : public sync::OutboxKeys {
public:
    QCoro::Task<void> mustRenew(QString) override { co_return; }
    void forgetDevicesOf(const QString&) override {}
    QCoro::Task<void> reAddress(sync::OutboxRow, sync::StoredWire, Json) override { co_return; }
};

// One direct conversation "d1" with "bob"; addressing records the request.
class RecordingContext final : public sync::SendContext {
public:
    QCoro::Task<bool> knownDeleted(QString) override { co_return false; }
    QCoro::Task<bool> hasNoDevices(QString) override { co_return false; }
    QCoro::Task<bool> askDeleted(QString) override { co_return false; }
    QCoro::Task<std::optional<std::vector<DeviceAddress>>> directTargets(QString peer) override {
        co_return std::optional<std::vector<DeviceAddress>>(std::vector<DeviceAddress>{{peer, 1}});
    }
    QCoro::Task<std::vector<DeviceAddress>> groupTargets(QStringList) override {
        co_return std::vector<DeviceAddress>{};
    }
    QCoro::Task<std::optional<QString>> ownUserId() override { co_return std::optional<QString>(QString("me")); }
    QCoro::Task<std::optional<int64_t>> ownDeviceId() override { co_return std::optional<int64_t>(1); }
    QCoro::Task<std::optional<sync::MessageScope>> resolve(QString id) override {
        co_return std::optional<sync::MessageScope>(sync::MessageScope{sync::MessageScopeKind::direct, id, {"bob"}});
    }
    QCoro::Task<std::optional<storage::Message>> messageById(QString id) override {
        co_return co_await db->messageById(id);
    }
    void invalidateDeviceCacheForUser(const QString&) override {}
    QCoro::Task<void> enqueue(sync::OutboxSendRequest request) override {
        enqueued.push_back(request);
        co_return;
    }
    QString newId() override { return QStringLiteral("m%1").arg(++ids); }

    storage::AppDatabase* db = nullptr;
    int ids = 0;
    std::vector<sync::OutboxSendRequest> enqueued;
};

class AttachmentBindingsTest : public MediaDbTest {
protected:
    void SetUp() override {
        MediaDbTest::SetUp();
        store = std::make_unique<media::MediaStore>(*db, platform, clock);
        runTask(store->ensureReady());
        uploads = std::make_unique<media::AttachmentUploadManager>(*db, service, bucket, *store, platform, clock,
                                                                   RandomSource::system());
        outboxStore = std::make_unique<sync::DatabaseOutboxStore>(*db);
        outbox = std::make_unique<sync::OutboxManager>(*outboxStore, socket, keys, clock);
        ports = std::make_unique<MediaAttachmentPorts>(platform, *uploads, *outbox, *db, [this] { return serverNow; });
        context.db = db.get();
        sender = std::make_unique<sync::AttachmentMessageSender>(context, *ports);
        runTask(db->insertConversationIfAbsent(storage::ConversationsCompanion::insert("d1", "bob")));
    }
    std::optional<storage::Message> row(const QString& id) { return runTask(db->messageById(id)); }
    int64_t uploadRows() {
        return runTask(db->run(
            [](storage::Conn& c) { return *c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM attachment_uploads")); }));
    }

    FakeBucket bucket;
    FakeAttachments service{bucket, clock};
    std::unique_ptr<media::MediaStore> store;
    std::unique_ptr<media::AttachmentUploadManager> uploads;
    NoSocket socket;
    NoKeys keys;
    std::unique_ptr<sync::DatabaseOutboxStore> outboxStore;
    std::unique_ptr<sync::OutboxManager> outbox;
    int64_t serverNow = 1'700'000'000'000;
    std::unique_ptr<MediaAttachmentPorts> ports;
    RecordingContext context;
    std::unique_ptr<sync::AttachmentMessageSender> sender;
};

TEST_F(AttachmentBindingsTest, APhotoIsShownUploadedCommittedAndAddressedWithItsStoredCopy) {
    const Bytes photo = pngOf(40, 30);
    const auto result = runTask(sender->sendAttachment("d1", "look", "cat.png", photo));
    ASSERT_TRUE(sync::succeeded(result));
    const auto shown = row("m1");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, MessageStatus::sending);
    EXPECT_EQ(shown->msgType, sync::MsgType::ownDirect);
    EXPECT_EQ(shown->content, "look");
    ASSERT_EQ(context.enqueued.size(), 1u);
    const sync::OutboxSendRequest& sent = context.enqueued[0];
    EXPECT_TRUE(sent.rowAlreadyInserted);
    EXPECT_EQ(sent.addressedTo, QStringList{"bob"});
    chat::v1::Attachment done;
    ASSERT_TRUE(done.ParseFromArray(sent.attachment->data(), int(sent.attachment->size())));
    EXPECT_FALSE(done.storagekey().empty());
    EXPECT_EQ(done.width(), 40u);
    EXPECT_EQ(uploadRows(), 0) << "completed uploads leave staging";
    const auto stored =
        runTask(store->bytes(QString::fromStdString(done.storagekey()), media::MediaOwner{"dm", "d1", "m1"}));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, photo) << "the sender keeps its own copy";
}

TEST_F(AttachmentBindingsTest, AnOwnAttachmentSortsAfterEveryStoredMessage) {
    runTask(db->run([](storage::Conn& c) {
        auto later = storage::MessagesCompanion::insert("p1", "d1", "bob", "hi", 0, MessageStatus::delivered);
        storage::q::insertMessage(c, later, 1'800'000'000'000);
    }));
    ASSERT_TRUE(sync::succeeded(runTask(sender->sendAttachment("d1", "", "a.png", pngOf(8, 8)))));
    EXPECT_EQ(storage::toEpochMs(row("m1")->createdAt), 1'800'000'000'001);
}

// What each way out of the upload does to the message row and the staged
// upload.
TEST_F(AttachmentBindingsTest, RefusalsFailuresCancelsAndRetriesOfTheRow) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool mintFails;
        bool cancel;
        std::optional<MessageSendFailureReason> refused;
        bool rowKept;
        int64_t status;
        int64_t uploadsStaged;  // after this case, the failed one's included
    };
    const Case cases[] = {
        {"a picture that is not one", Bytes{'n', 'o', 'p', 'e'}, false, false,
         MessageSendFailureReason::attachmentFailed, false, 0, 0},
        {"the mint refused", pngOf(8, 8), true, false, MessageSendFailureReason::attachmentFailed, true,
         MessageStatus::failed, 1},
        {"cancelled while minting", pngOf(8, 8), false, true, MessageSendFailureReason::cancelled, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("m%1").arg(context.ids + 1);
        std::optional<Completer<void>> gate;
        Completer<void> minting;
        if (c.cancel) gate = Completer<void>();
        service.onMint = [&c, gate, minting]() mutable -> QCoro::Task<void> {
            minting.complete();
            if (gate) co_await gate->future();
            if (c.mintFails) throw media::test::refusal(500, "BOOM");
        };
        auto sending = sender->sendAttachment("d1", "", "x.png", c.bytes);
        if (c.cancel) {
            runTask(minting.future());
            EXPECT_TRUE(runTask(sender->cancelAttachment(id)));
            gate->complete();
        }
        const auto result = runTask(std::move(sending));
        service.onMint = nullptr;
        ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(result));
        EXPECT_EQ(std::get<MessageSendFailure>(result).reason, *c.refused);
        const auto stored = row(id);
        EXPECT_EQ(stored.has_value(), c.rowKept);
        if (stored) {
            EXPECT_EQ(stored->status, c.status);
        }
        EXPECT_EQ(uploadRows(), c.uploadsStaged);
        EXPECT_TRUE(context.enqueued.empty());
    }
    // The failed one goes out on a retry, its row back to "sending".
    ASSERT_TRUE(sync::succeeded(runTask(sender->retryAttachment("m1"))));
    EXPECT_EQ(row("m1")->status, MessageStatus::sending);
    EXPECT_EQ(context.enqueued.size(), 1u);
    EXPECT_EQ(uploadRows(), 0);
}

// An upload whose mint failed stays staged; after a restart the resumer
// (over the program's ports) carries it to the end and addresses it.
TEST_F(AttachmentBindingsTest, AfterARestartTheResumerCarriesAStagedUploadToTheEnd) {
    service.onMint = []() -> QCoro::Task<void> {
        throw media::test::refusal(500, "BOOM");
        co_return;
    };
    ASSERT_FALSE(sync::succeeded(runTask(sender->sendAttachment("d1", "later", "x.png", pngOf(8, 8)))));
    service.onMint = nullptr;
    ASSERT_EQ(row("m1")->status, MessageStatus::failed);
    ASSERT_EQ(uploadRows(), 1);

    // The next run: new services over the same database and folders.
    media::AttachmentUploadManager uploadsAfter(*db, service, bucket, *store, platform, clock, RandomSource::system());
    MediaAttachmentPorts portsAfter(platform, uploadsAfter, *outbox, *db, [this] { return serverNow; });
    sync::AttachmentMessageSender senderAfter(context, portsAfter);
    WsManager socketAfter(clock, WsManager::Options{});
    ManagerUploadResume resumePorts(socketAfter, uploadsAfter, &senderAfter);
    sync::AttachmentUploadResumer resumer(resumePorts);
    runTask(resumer.resume());

    ASSERT_EQ(context.enqueued.size(), 1u);
    EXPECT_EQ(context.enqueued[0].messageId, "m1");
    EXPECT_EQ(context.enqueued[0].body, "later");
    EXPECT_EQ(row("m1")->status, MessageStatus::sending);
    EXPECT_EQ(uploadRows(), 0);
}

TEST_F(AttachmentBindingsTest, ARetryOfAnUploadNoLongerStagedAnswersUploadGone) {
    const auto result = runTask(sender->retryAttachment("never-staged"));
    ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(result));
    const MessageSendFailure& f = std::get<MessageSendFailure>(result);
    EXPECT_EQ(f.reason, MessageSendFailureReason::attachmentFailed);
    ASSERT_TRUE(f.attachmentFailure);
    try {
        std::rethrow_exception(f.attachmentFailure);
    } catch (const media::AttachmentTransferFailure& failure) {
        EXPECT_EQ(failure.problem(), media::AttachmentProblem::uploadGone);
    }
}

TEST_F(AttachmentBindingsTest, AForwardSendsTheServicesCopyWithTheSourcesFileKeys) {
    ASSERT_TRUE(sync::succeeded(runTask(sender->sendAttachment("d1", "", "cat.png", pngOf(8, 8)))));
    chat::v1::Attachment source;
    ASSERT_TRUE(
        source.ParseFromArray(context.enqueued[0].attachment->data(), int(context.enqueued[0].attachment->size())));
    const int putsBefore = static_cast<int>(bucket.puts.size());
    ASSERT_TRUE(sync::succeeded(runTask(sender->forwardAttachment("d1", source, "fwd"))));
    ASSERT_EQ(context.enqueued.size(), 2u);
    chat::v1::Attachment copy;
    ASSERT_TRUE(
        copy.ParseFromArray(context.enqueued[1].attachment->data(), int(context.enqueued[1].attachment->size())));
    EXPECT_NE(copy.storagekey(), source.storagekey());
    EXPECT_EQ(copy.key(), source.key());
    EXPECT_EQ(static_cast<int>(bucket.puts.size()), putsBefore) << "nothing uploaded from the device";
    EXPECT_TRUE(context.enqueued[1].forwarded);
}

// A committed attachment is gone only when neither this device nor the
// service still holds it.
TEST_F(AttachmentBindingsTest, TheSourceOfACommittedAttachment) {
    StoreAttachmentSources sources(*store, clock);
    const int64_t nowS = clock.nowMs() / 1000;
    struct Case {
        const char* name;
        QString storageKey;
        int64_t expiresAt;
        bool storedHere;
        bool gone;
    };
    const Case cases[] = {
        {"not committed", "", nowS - 10, false, false},
        {"window open", "dm/" + media::test::uuidFor(1), nowS + 10, false, false},
        {"window passed", "dm/" + media::test::uuidFor(2), nowS - 10, false, true},
        {"window passed, copy here", "dm/" + media::test::uuidFor(3), nowS - 10, true, false},
        {"no window", "dm/" + media::test::uuidFor(4), 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chat::v1::Attachment a;
        a.set_storagekey(c.storageKey.toStdString());
        a.set_expiresat(c.expiresAt);
        const std::string described = a.SerializeAsString();
        storage::Message m;
        m.id = QString(c.name).replace(' ', '-');
        m.conversationId = "d1";
        m.attachment = storage::Blob(described.begin(), described.end());
        if (c.storedHere)
            runTask(
                store->save(Bytes{1, 2, 3}, std::nullopt, "a.png", media::MediaOwner{"dm", "d1", m.id}, c.storageKey));
        EXPECT_EQ(sources.gone(m), c.gone);
    }
}

}  // namespace
}  // namespace kavru
