/*
 * Gives each test a sender that carries attachment messages through storage, staging and upload,
 * and stops where a finished message would be handed to the outbox. A test calls the sender, which
 * asks the context for ids and addresses and the ports for the upload; the request that comes out
 * is kept in the context's list, where the test reads it. The database is shared by the store, the
 * uploads, the outbox, the ports and the context, so a row written by one is seen by the others.
 * SetUp must have run before the sender is used, as it builds these in order of need.
 */
#pragma once

// Attachment messages over the real media area, for the tests of the media
// area's attachment ports and of the sends built on them: the send
// pipeline's attachment sender on the real upload manager, describer, media
// store and outbox helpers over a real database, with the service and the
// bucket faked.

#include "core/media/sync_ports.h"
#include "base/async/completer.h"
#include "core/media/attachment_sender.h"
#include "core/media/attachment_uploads.h"
#include "core/media/media_store.h"
#include "core/media/transfer_failure.h"
#include "core/network/server_time.h"
#include "core/network/session_tokens.h"
#include "core/network/socket_events.h"
#include "core/network/ws_manager.h"
#include "core/messages/message_status.h"
#include "core/storage/queries.h"
#include "core/sync/outbound/outbox_manager.h"
#include "core/sync/outbound/outbox_store_db.h"
#include "core/sync/outbound/upload_resumer.h"
#include "tests/unit/media/media_support.h"
#include "tests/fakes/sync/outbox_fakes.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

namespace kavru::media::test {

// Reports no connection, drops what it is given and calls nobody back, so no answer can arrive
// from here and change a row's status while a test looks at it.
class AttachmentRigSocket final : public sync::OutboxSocket {
public:
    bool connected() const override { return false; }
    void sendDirect(const QString&, const QString&, const std::vector<sync::WireRecipient>&) override {}
    void sendFrame(const SenderKeyFrame&) override {}
    Subscription onConnected(std::function<void()>) override { return {}; }
    Subscription onAnswer(std::function<void(const AnswerEvent&)>) override { return {}; }
};

// One direct conversation "d1" with "bob"; addressing records the request.
class AttachmentRigContext final : public sync::SendContext {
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
    // Any id is taken as a direct conversation with bob, but only "d1" gets a conversation row, in
    // SetUp.
    QCoro::Task<std::optional<messages::MessageScope>> resolve(QString id) override {
        co_return std::optional<messages::MessageScope>(
            messages::MessageScope{messages::MessageScopeKind::direct, id, {"bob"}});
    }
    QCoro::Task<std::optional<storage::Message>> messageById(QString id) override {
        co_return co_await db->messageById(id);
    }
    void invalidateDeviceCacheForUser(const QString&) override {}
    // Keeps the request and goes no further: it does not reach the outbox manager, so a sent row
    // is still "sending" when a test reads it.
    QCoro::Task<void> enqueue(sync::OutboxSendRequest request) override {
        enqueued.push_back(request);
        co_return;
    }
    // Counts up before use, so the first id is "m1" and a test can tell the next one beforehand as
    // ids + 1.
    QString newId() override { return QStringLiteral("m%1").arg(++ids); }

    // Not owned. SetUp sets it before the sender exists; messageById reads through it without a
    // check.
    storage::AppDatabase* db = nullptr;
    int ids = 0;
    std::vector<sync::OutboxSendRequest> enqueued;
};

// The service's clock as the test sets it.
class AttachmentTestServerTime final : public ServerTime {
public:
    int64_t estimatedServerNowMs() const override { return nowMs; }
    int64_t nowMs = 1'700'000'000'000;
};

class AttachmentPortsTest : public MediaDbTest {
protected:
    void SetUp() override {
        MediaDbTest::SetUp();
        store = std::make_unique<media::MediaStore>(*db, platform, clock);
        runTask(store->ensureReady());
        uploads = std::make_unique<media::AttachmentUploadManager>(*db, service, bucket, *store, platform, clock,
                                                                   RandomSource::system());
        outboxStore = std::make_unique<sync::DatabaseOutboxStore>(*db);
        outbox = std::make_unique<sync::OutboxManager>(*outboxStore, socket, keys, clock);
        ports = std::make_unique<MediaAttachmentPorts>(describer, *uploads, *outbox, *db, serverNow);
        context.db = db.get();
        sender = std::make_unique<sync::AttachmentMessageSender>(context, *ports);
        runTask(db->insertConversationIfAbsent(storage::ConversationsCompanion::insert("d1", "bob")));
    }
    std::optional<storage::Message> row(const QString& id) { return runTask(db->messageById(id)); }
    int64_t uploadRows() {
        return runTask(db->run(
            [](storage::Conn& c) { return *c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM attachment_uploads")); }));
    }

    // The order matters: the service is built from the bucket, so the bucket stands first, and
    // members are destroyed from the bottom up, so the sender goes while the ports and the context
    // it was given still exist.
    FakeBucket bucket;
    FakeAttachments service{bucket, clock};
    media::AttachmentSender describer{platform};
    std::unique_ptr<media::MediaStore> store;
    std::unique_ptr<media::AttachmentUploadManager> uploads;
    AttachmentRigSocket socket;
    sync::test::NoOutboxKeys keys;
    std::unique_ptr<sync::DatabaseOutboxStore> outboxStore;
    std::unique_ptr<sync::OutboxManager> outbox;
    AttachmentTestServerTime serverNow;
    std::unique_ptr<MediaAttachmentPorts> ports;
    AttachmentRigContext context;
    std::unique_ptr<sync::AttachmentMessageSender> sender;
};

}  // namespace kavru::media::test
