// A server channel's attachment forwarded into a conversation: the
// forwarder's adapter over the real attachment sender and its media ports,
// the program's send context, the sealing enqueue and the outbox on one
// database with real encryption. The service and the bucket are faked; the
// peer's devices open what goes out.

#include "app/attachment_bindings.h"
#include "base/random/random_source.h"
#include "core/crypto/attachment_blob.h"
#include "core/crypto/payload/message_payload.h"
#include "core/crypto/sender_key_manager.h"
#include "core/media/attachment_sender.h"
#include "core/media/attachment_uploads.h"
#include "core/media/media_store.h"
#include "core/media/transfer_failure.h"
#include "core/messages/change_notes.h"
#include "core/messages/message_scope.h"
#include "core/messages/message_status.h"
#include "core/network/account_api.h"
#include "core/network/socket_events.h"
#include "core/network/ws_manager.h"
#include "core/settings/token_storage.h"
#include "core/storage/queries.h"
#include "core/sync/outbound/attachment_sends.h"
#include "core/sync/outbound/outbox_manager.h"
#include "core/sync/outbound/outbox_store_db.h"
#include "core/sync/outbound/outbox_wire.h"
#include "core/sync/outbound/sealing_enqueue.h"
#include "core/sync/outbound/send_context.h"
#include "features/forwarding/forwarding_adapters.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"
#include "tests/unit/media/media_support.h"
#include "tests/unit/sync/crypto_device.h"
#include "tests/fakes/sync/outbox_fakes.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>

namespace kavru {
namespace {

using crypto::MessagePayload;
using crypto::test::kAliceId;
using crypto::test::kBobId;
using media::test::FakeAttachments;
using sync::MessageSendFailure;
using sync::MessageSendFailureReason;
namespace MessageStatus = messages::MessageStatus;

// Wires up Alice's whole sending side, forwards small pictures through it and checks each place
// the result lands: the message row, the upload service and its bucket, the outbox, and what the
// socket recorded. A forward passes from the forward sends to the attachment sender, which uploads
// through its ports and then seals into the outbox by way of the shared send context. Bob's
// devices share Alice's key service, so they can open the recorded ciphertext. Tests steer the
// outcome through the socket's up flag, the platform's free bytes and the service's mint hook.
Bytes bytesOfBase64(const QString& b64) {
    const QByteArray raw = QByteArray::fromBase64(b64.toLatin1());
    return Bytes(raw.begin(), raw.end());
}

chat::v1::Attachment attachmentOf(const Bytes& serialized) {
    chat::v1::Attachment a;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. On a
    // parse failure the caller still gets a message, possibly half filled.
    EXPECT_TRUE(a.ParseFromArray(serialized.data(), static_cast<int>(serialized.size())));
    return a;
}

struct Devices final : DeviceApi {
    mutable std::map<std::string, std::vector<uint32_t>> lists;
    QCoro::Task<std::vector<DeviceEntry>> listDevices(QString userId) const override {
        std::vector<DeviceEntry> out;
        // Looking up by index inserts an empty list for an unknown user, which is why the map is
        // mutable in this const method. Such a user simply has no devices.
        for (uint32_t d : lists[userId.toStdString()]) out.push_back(DeviceEntry{d});
        co_return out;
    }
};

// Answers no to both questions, so no recipient is dropped as a deleted account.
struct NoneDeleted final : sync::DeletedAccounts {
    QCoro::Task<bool> knownDeleted(QString) override { co_return false; }
    QCoro::Task<bool> askDeleted(QString) override { co_return false; }
};

struct NoFiles final : messages::MediaFileRemover {
    QCoro::Task<void> removeFile(QString, MediaOwner) override { co_return; }
};

class ChannelAttachmentForwardTest : public kavru::test::LoopTest {
protected:
    void SetUp() override {
        clock.setNow(1'700'000'000'000);
        alice = std::make_unique<sync::test::DatabaseDevice>(kAliceId, 1, clock, api);
        // The database has to be open before Alice's keys are published and before the rows and
        // services below are made over it.
        runTask(alice->open());
        // Alice's publishing takes a runner for its tasks, so its coroutines finish on this
        // fixture's loop before SetUp goes on.
        alice->publish([this](auto task) { return runTask(std::move(task)); });
        bob1.publish(api);
        bob2.publish(api);
        storage::AppDatabase& db = *alice->appDb;
        // The tests name only the conversation; this row is what ties d1 to Bob as the one to
        // address.
        runTask(db.insertConversationIfAbsent(storage::ConversationsCompanion::insert("d1", bob())));

        // Bob has two devices, so a direct message must go out with two recipients. Alice lists
        // only the device she sends from, which adds none.
        devices.lists = {{kBobId, {1, 2}}, {kAliceId, {1}}};
        manager = std::make_unique<crypto::SenderKeyManager>(alice->signedIn, *alice->chat, *alice->senderKeys, devices,
                                                             clock);
        resolver = std::make_unique<messages::MessageScopeResolver>(db);
        scopes = std::make_unique<sync::ScopeKinds>(*resolver);
        tokens = std::make_unique<TokenStorage>(keychain, [] { return QStringLiteral("http://127.0.0.1"); });
        // The signed-in user and device must be the address that openAt and the secret delivery
        // give as the sender: Alice, device 1. With another one here, the receiving side would
        // look under the wrong sender.
        runTask(tokens->saveTokens("access", "refresh", QString::fromStdString(kAliceId), int64_t{1}));
        outboxStore = std::make_unique<sync::DatabaseOutboxStore>(db);
        outbox = std::make_unique<sync::OutboxManager>(*outboxStore, socket, keys, clock);
        outbox->start();
        // Seals with the same chat and sender-key state that Alice published, and stamps times
        // from the manual clock.
        enqueue = std::make_unique<sync::SealingEnqueue>(*alice->chat, *alice->senderKeys, *outbox,
                                                         [this] { return clock.nowMs(); });
        changes = std::make_unique<messages::ChangeNotes>(db, files, clock);
        // One context serves both the text sender and the attachment sender, so both resolve
        // scopes, seal and note changes in the same way.
        context = std::make_unique<sync::SendPipelineContext>(
            sync::SendCollaborators{*tokens, db, *scopes, *manager, deleted, *enqueue, *changes, random});
        messages = std::make_unique<sync::MessageSender>(*context);

        store = std::make_unique<media::MediaStore>(db, platform, clock);
        runTask(store->ensureReady());
        // Unlike the other services, the uploads draw from the system's random source. What they
        // draw differs between runs, so the tests read the storage key and file key back from the
        // stored attachment.
        uploads = std::make_unique<media::AttachmentUploadManager>(db, service, bucket, *store, platform, clock,
                                                                   RandomSource::system());
        ports =
            std::make_unique<MediaAttachmentPorts>(describer, *uploads, *outbox, db, [this] { return clock.nowMs(); });
        attachments = std::make_unique<sync::AttachmentMessageSender>(*context, *ports);
        ws = std::make_unique<WsManager>(clock, WsManager::Options{});
        sends = std::make_unique<forwarding::SyncForwardSends>(
            *messages, *ws, socketEvents, clock, random, forwarding::ForwardMedia{*attachments, describer, *uploads});
    }
    // Takes the objects down from the outermost user inwards, so that none outlives what it was
    // built over: the forward sends first, then the attachment sender, its ports, the uploads and
    // the store. The outbox is disposed only after these are gone.
    void TearDown() override {
        sends.reset();
        ws.reset();
        attachments.reset();
        ports.reset();
        uploads.reset();
        store.reset();
        outbox->dispose();
    }

    static QString bob() { return QString::fromStdString(kBobId); }
    sync::MessageSendResult forward(const QString& fileName, const QString& text, Bytes bytes) {
        auto forwarding = sends->forwardAttachmentAcrossSurface("d1", fileName, text, std::move(bytes));
        return runTask(std::move(forwarding));
    }
    // Reads the database anew on each call, so a test can ask again after a step and see the
    // changed status.
    std::optional<storage::Message> row(const QString& id) { return runTask(alice->appDb->messageById(id)); }
    std::vector<sync::OutboxRow> pending() { return runTask(outboxStore->pending()); }
    // Counts the uploads still on record. A committed upload leaves none, while a failed one stays
    // for its retry.
    int64_t stagedUploads() {
        return runTask(alice->appDb->run(
            [](storage::Conn& c) { return *c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM attachment_uploads")); }));
    }
    int64_t storedMessages() {
        return runTask(alice->appDb->run(
            [](storage::Conn& c) { return *c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM messages")); }));
    }
    // Finds the id through the table because a forward's result does not carry it. With no row the
    // expectation fails and value(0) gives an empty string instead of reading out of range.
    QString onlyMessageId() {
        const auto ids = runTask(alice->appDb->run([](storage::Conn& c) {
            QStringList out;
            c.select(QStringLiteral("SELECT id FROM messages"), {},
                     [&](const storage::Statement& s) { out << s.text(0); });
            return out;
        }));
        EXPECT_EQ(ids.size(), 1);
        return ids.value(0);
    }
    // Opens one recipient's ciphertext as that device would on delivery. The message type must be
    // the one sent along with it, and the device must be the one it was sealed for.
    crypto::DecodedPayload openAt(crypto::test::Device& device, const sync::WireRecipient& r) {
        crypto::Delivery d;
        d.fromUser = kAliceId;
        d.fromDevice = 1;
        d.msgType = int(r.msgType);
        return MessagePayload::decode(runTask(device.chat.decryptToBytes(d, bytesOfBase64(r.ciphertext))));
    }

    // Declared ahead of every device, because Alice and Bob's devices hold on to this one key
    // service and must be destroyed before it.
    crypto::test::FakeKeyApi api;
    crypto::test::Device bob1{kBobId, 1, api};
    crypto::test::Device bob2{kBobId, 2, api};
    // Stands before the services made over its database and keys, so that it is destroyed after
    // them.
    std::unique_ptr<sync::test::DatabaseDevice> alice;
    QTemporaryDir folder;
    media::test::FakePlatform platform{folder.path()};
    media::AttachmentSender describer{platform};
    media::test::FakeBucket bucket;
    FakeAttachments service{bucket, clock};
    sync::test::RecordingOutboxSocket socket;
    sync::test::NoOutboxKeys keys;
    Devices devices;
    NoneDeleted deleted;
    NoFiles files;
    MemoryKeychainStore keychain;
    SeededRandom random{5};
    std::unique_ptr<crypto::SenderKeyManager> manager;
    std::unique_ptr<messages::MessageScopeResolver> resolver;
    std::unique_ptr<sync::ScopeKinds> scopes;
    std::unique_ptr<TokenStorage> tokens;
    std::unique_ptr<sync::DatabaseOutboxStore> outboxStore;
    std::unique_ptr<sync::OutboxManager> outbox;
    std::unique_ptr<sync::SealingEnqueue> enqueue;
    std::unique_ptr<messages::ChangeNotes> changes;
    std::unique_ptr<sync::SendPipelineContext> context;
    std::unique_ptr<sync::MessageSender> messages;
    std::unique_ptr<media::MediaStore> store;
    std::unique_ptr<media::AttachmentUploadManager> uploads;
    std::unique_ptr<MediaAttachmentPorts> ports;
    std::unique_ptr<sync::AttachmentMessageSender> attachments;
    SocketEvents socketEvents;
    std::unique_ptr<WsManager> ws;
    std::unique_ptr<forwarding::SyncForwardSends> sends;
};

// The channel's file is described from its bytes under the channel's file
// name, encrypted with a key of its own and uploaded for conversations;
// the row shown at once and the outbox request both carry the forwarded
// mark, and each of the peer's devices opens a forwarded message whose
// attachment opens to the very bytes.
TEST_F(ChannelAttachmentForwardTest, TheFileGoesOutAsANewEncryptedUploadMarkedForwarded) {
    const Bytes photo = media::test::solidPngOf(24, 16);
    // Success here means stored and queued, not delivered: the socket is still down.
    ASSERT_EQ(forward("sunset.png", "look at this", photo), sync::MessageSendResult(sync::MessageSendSuccess{}));

    const QString id = onlyMessageId();
    const auto shown = row(id);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->forwarded);
    EXPECT_EQ(shown->status, MessageStatus::sending) << "the socket is down";
    EXPECT_EQ(shown->msgType, messages::MsgType::ownDirect);
    EXPECT_EQ(shown->content, "look at this");
    EXPECT_EQ(shown->senderId, QString::fromStdString(kAliceId));
    ASSERT_TRUE(shown->attachment);
    const chat::v1::Attachment stored = attachmentOf(*shown->attachment);
    EXPECT_EQ(stored.filename(), "sunset.png");
    EXPECT_EQ(stored.kind(), chat::v1::ATTACHMENT_KIND_IMAGE);
    EXPECT_EQ(stored.width(), 24u);
    // The size is that of the picture itself, not of the encrypted blob in the bucket.
    EXPECT_EQ(stored.size(), photo.size());

    // Uploaded anew for conversations, committed, its staging gone.
    ASSERT_EQ(service.mints.size(), 1u);
    EXPECT_EQ(service.mints[0].surface, "dm");
    // No server id is passed on: although the file comes from a server's channel, the new upload
    // belongs to the conversation.
    EXPECT_EQ(service.mints[0].serverId, std::nullopt);
    EXPECT_EQ(service.commits.size(), 1u);
    EXPECT_EQ(stagedUploads(), 0);
    const QString key = QString::fromStdString(stored.storagekey());
    EXPECT_TRUE(key.startsWith("dm/")) << key.toStdString();
    const auto object = bucket.objects.find(FakeAttachments::addressOf(key));
    ASSERT_NE(object, bucket.objects.end());
    const Bytes& blob = object->second;
    // The search returns the end of the blob when the picture's bytes appear nowhere in it.
    EXPECT_EQ(std::search(blob.begin(), blob.end(), photo.begin(), photo.end()), blob.end())
        << "the bucket never sees the bytes in the clear";
    const std::string& fileKey = stored.key();
    const Bytes opened = crypto::openAttachmentBlob(
        blob, crypto::ByteView(reinterpret_cast<const uint8_t*>(fileKey.data()), fileKey.size()));
    // The opened blob may be longer than the picture, so only its first photo.size() bytes are
    // compared. The size kept in the attachment tells where the file ends.
    ASSERT_GE(opened.size(), photo.size());
    EXPECT_TRUE(std::equal(photo.begin(), photo.end(), opened.begin()));
    // The local copy is filed under the new storage key and owned by this message in d1, so it is
    // found without a download.
    EXPECT_EQ(runTask(store->bytes(key, MediaOwner{"dm", "d1", id})), std::optional<Bytes>(photo))
        << "the sender keeps its own copy";

    // The outbox request: stored for every device of the peer, its payload
    // forwarded and carrying the committed attachment.
    const auto queued = pending();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].id, id);
    // Throws if the stored request is of another kind, so this also checks that d1 was treated as
    // a direct conversation.
    const auto wire = std::get<sync::DirectWire>(sync::decodeStoredWire(queued[0].wire));
    EXPECT_EQ(wire.addressedTo, QStringList{bob()});
    ASSERT_TRUE(wire.payload);
    // The kept payload decodes without any decryption: it is the message itself, not the
    // ciphertext for one device.
    const crypto::DecodedPayload kept = MessagePayload::decode(*wire.payload);
    EXPECT_TRUE(kept.content.forwarded());
    EXPECT_EQ(kept.body(), "look at this");
    EXPECT_EQ(kept.content.conversationid(), "d1");
    // Comparing the serialized forms covers every field at once, the file key included.
    EXPECT_EQ(kept.content.attachment().SerializeAsString(), stored.SerializeAsString());

    socket.up = true;
    runTask(outbox->flush());
    ASSERT_EQ(socket.sent.size(), 1u);
    EXPECT_EQ(socket.sent[0].messageId, id);
    ASSERT_EQ(socket.sent[0].recipients.size(), 2u);
    for (const auto& r : socket.sent[0].recipients) {
        SCOPED_TRACE(r.deviceId);
        // Each ciphertext is sealed for one device, so it has to be opened by the device its
        // recipient entry names.
        const crypto::DecodedPayload got = openAt(r.deviceId == 1 ? bob1 : bob2, r);
        EXPECT_TRUE(got.content.forwarded());
        EXPECT_EQ(got.body(), "look at this");
        EXPECT_EQ(got.content.attachment().storagekey(), stored.storagekey());
        EXPECT_EQ(got.content.attachment().key(), fileKey);
        EXPECT_EQ(got.content.attachment().filename(), "sunset.png");
    }
    // The test feeds in no acknowledgement before this, while the secret channel's row below waits
    // for one.
    EXPECT_EQ(row(id)->status, MessageStatus::sent);
    EXPECT_TRUE(row(id)->forwarded);
}

// A forward whose upload fails is shown failed and keeps its mark; its
// retry goes out forwarded. One refused before its row is shown stores
// nothing.
TEST_F(ChannelAttachmentForwardTest, FailedForwardsKeepTheirMarkThroughTheRetry) {
    // Ten bytes cannot hold any PNG, whose signature alone takes eight, so the forward is refused
    // for lack of room before an upload is minted.
    platform.freeBytes = 10;
    const auto noRoom = forward("big.png", "", media::test::solidPngOf(32, 32));
    ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(noRoom));
    EXPECT_EQ(std::get<MessageSendFailure>(noRoom).reason, MessageSendFailureReason::attachmentFailed);
    EXPECT_EQ(storedMessages(), 0) << "refused before its row is shown";
    EXPECT_TRUE(service.mints.empty());
    // Without this the next forward would stop at the same check and never reach the mint.
    platform.freeBytes.reset();

    service.onMint = []() -> QCoro::Task<void> {
        throw media::test::refusal(500, "BOOM");
        // Never reached, but it makes the lambda a coroutine. The refusal then surfaces where the
        // task is awaited, as a failed request would, and not at the call itself.
        co_return;
    };
    const auto refused = forward("cat.png", "again", media::test::solidPngOf(8, 8));
    // The hook has to go before the retry, which would otherwise be refused in the same way.
    service.onMint = nullptr;
    ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(refused));
    EXPECT_EQ(std::get<MessageSendFailure>(refused).reason, MessageSendFailureReason::attachmentFailed);
    // Exactly one row is expected, which also shows that the first, refused forward left none
    // behind.
    const QString id = onlyMessageId();
    EXPECT_EQ(row(id)->status, MessageStatus::failed);
    EXPECT_TRUE(row(id)->forwarded);
    // Nothing is queued until the upload has succeeded, so the outbox cannot send a message whose
    // file is missing.
    EXPECT_TRUE(pending().empty());
    // The staged upload outlives the failure, because the retry below is given only the message id
    // and no bytes.
    EXPECT_EQ(stagedUploads(), 1);

    socket.up = true;
    // The text, file name and forwarded mark all come from what was stored at the first try. With
    // the socket up, the message goes out without a separate flush.
    ASSERT_EQ(runTask(attachments->retryAttachment(id)), sync::MessageSendResult(sync::MessageSendSuccess{}));
    ASSERT_EQ(socket.sent.size(), 1u);
    for (const auto& r : socket.sent[0].recipients) {
        const crypto::DecodedPayload got = openAt(r.deviceId == 1 ? bob1 : bob2, r);
        EXPECT_TRUE(got.content.forwarded());
        EXPECT_EQ(got.body(), "again");
        EXPECT_EQ(got.content.attachment().filename(), "cat.png");
    }
    EXPECT_TRUE(row(id)->forwarded);
    EXPECT_EQ(row(id)->status, MessageStatus::sent);
    EXPECT_EQ(stagedUploads(), 0);
}

// A secret channel is a conversation target too: the forward is locked with
// the channel's sender key for its readers, its row keeps the attachment
// type and the forwarded mark, and a reader opens a forwarded message.
TEST_F(ChannelAttachmentForwardTest, IntoASecretChannelTheForwardIsLockedForItsReaders) {
    const QString channel = QStringLiteral("5ec7e700-0000-4000-8000-00000000c4a1");
    // The readers column holds user ids joined by a comma, here Alice's and then Bob's.
    runTask(alice->appDb->run([&](storage::Conn& c) {
        c.execute(QStringLiteral("INSERT INTO server_channels (id, server_id, kind, name, position, readers) "
                                 "VALUES (?, 'srv-1', 'secret', 'n', 0, ?)"),
                  {channel, QString::fromStdString(kAliceId) + u',' + bob()});
    }));
    sync::test::MemoryMember reader(kBobId, 3, api);
    reader.d.publish(api);
    // Replaces Bob's devices 1 and 2 with the reader's device 3, so the channel's key is handed to
    // the device that can open it here.
    devices.lists[kBobId] = {3};
    // Both sides must take the channel for a secret one: Alice when she locks the message, the
    // reader when opening it.
    alice->scopes.kinds[channel.toStdString()] = crypto::ScopeKind::secret;
    reader.scopes.kinds[channel.toStdString()] = crypto::ScopeKind::secret;
    socket.up = true;

    const Bytes photo = media::test::solidPngOf(12, 12);
    auto forwarding = sends->forwardAttachmentAcrossSurface(channel, "night.png", "secret look", photo);
    ASSERT_EQ(runTask(std::move(forwarding)), sync::MessageSendResult(sync::MessageSendSuccess{}));

    // One frame with a single ciphertext goes out for all readers, where a direct message carries
    // one ciphertext per recipient.
    ASSERT_EQ(socket.frames.size(), 1u);
    const SenderKeyFrame& frame = socket.frames[0];
    EXPECT_TRUE(frame.secret);
    EXPECT_EQ(frame.scopeId, channel);
    const QString id = frame.messageId;
    const auto shown = row(id);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->forwarded);
    EXPECT_EQ(shown->conversationId, channel);
    EXPECT_EQ(shown->msgType, messages::MsgType::ownDirect) << "an attachment row keeps its type";
    EXPECT_EQ(shown->status, MessageStatus::sending) << "until the service acknowledges it";
    const chat::v1::Attachment stored = attachmentOf(*shown->attachment);

    // The channel's key travels beside the ciphertext, encrypted separately for each target
    // device. The loop picks the one meant for Bob's device 3.
    std::optional<Bytes> handOut;
    for (const auto& t : frame.targets)
        if (t.userId == bob() && t.deviceId == 3 && t.keyHandOut) handOut = bytesOfBase64(*t.keyHandOut);
    ASSERT_TRUE(handOut) << "the reader gets the channel's key";
    crypto::ScopeDelivery delivery{crypto::ScopeKind::secret, channel.toStdString(), kAliceId, 1, 12};
    const Bytes plain =
        runTask(reader.senderKeys.open(delivery, bytesOfBase64(frame.ciphertext), id.toStdString(), handOut));
    const crypto::DecodedPayload got = MessagePayload::decode(plain);
    EXPECT_TRUE(got.content.forwarded());
    EXPECT_EQ(got.body(), "secret look");
    EXPECT_EQ(got.content.attachment().SerializeAsString(), stored.SerializeAsString());
    EXPECT_EQ(got.content.attachment().filename(), "night.png");
    // Though the target is a channel of a server, the file is uploaded under the conversations'
    // prefix.
    EXPECT_TRUE(QString::fromStdString(stored.storagekey()).startsWith("dm/"));

    // The acknowledgement names the message by the id the client gave it, which is how the outbox
    // finds the row to mark as sent.
    runTask(outbox->handleEvent(AnswerEvent{AnswerFrame::secretAck, Json{{"client_msg_id", id.toStdString()}}}));
    EXPECT_EQ(row(id)->status, MessageStatus::sent);
    EXPECT_TRUE(row(id)->forwarded);
}

}  // namespace
}  // namespace kavru
