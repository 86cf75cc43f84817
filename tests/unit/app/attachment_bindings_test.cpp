// Attachment messages over the real media area: the send pipeline's
// attachment sender on the real upload manager, describer, media store and
// outbox helpers over a real database, with the service and the bucket
// faked; then what the chat reads of a committed attachment's sources, and
// a forward into a server channel over the real realtime socket.

#include "app/attachment_bindings.h"
#include "app/media_bindings.h"
#include "base/async/completer.h"
#include "core/media/attachment_sender.h"
#include "core/media/attachment_uploads.h"
#include "core/media/media_store.h"
#include "core/media/transfer_failure.h"
#include "core/network/session_tokens.h"
#include "core/network/socket_events.h"
#include "core/network/ws_manager.h"
#include "core/messages/message_status.h"
#include "core/storage/queries.h"
#include "core/sync/outbound/outbox_manager.h"
#include "core/sync/outbound/outbox_store_db.h"
#include "core/sync/outbound/upload_resumer.h"
#include "features/forwarding/forwarding_adapters.h"
#include "tests/unit/media/media_support.h"
#include "tests/fakes/sync/outbox_fakes.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

namespace kavru {
namespace {

using media::test::FakeAttachments;
using media::test::FakeBucket;
using media::test::MediaDbTest;
using sync::MessageSendFailure;
using sync::MessageSendFailureReason;
namespace MessageStatus = messages::MessageStatus;

// Always reports itself disconnected, drops what it is handed and gives back empty subscriptions,
// so the real outbox can be built without a network. What a send produced is read from
// RecordingContext::enqueued instead.
class NoSocket final : public sync::OutboxSocket {
public:
    bool connected() const override { return false; }
    void sendDirect(const QString&, const QString&, const std::vector<sync::WireRecipient>&) override {}
    void sendFrame(const SenderKeyFrame&) override {}
    Subscription onConnected(std::function<void()>) override { return {}; }
    Subscription onAnswer(std::function<void(const AnswerEvent&)>) override { return {}; }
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
    // Whatever id is asked for resolves to a direct conversation whose only other member is "bob".
    QCoro::Task<std::optional<messages::MessageScope>> resolve(QString id) override {
        co_return std::optional<messages::MessageScope>(
            messages::MessageScope{messages::MessageScopeKind::direct, id, {"bob"}});
    }
    // Reads the fixture's real database, so the sender sees the same rows the tests check. The
    // pointer has to be set before the first call.
    QCoro::Task<std::optional<storage::Message>> messageById(QString id) override {
        co_return co_await db->messageById(id);
    }
    void invalidateDeviceCacheForUser(const QString&) override {}
    // The pipeline ends here: the request is kept and never delivered, which is why a message that
    // went well stays at "sending" in these tests.
    QCoro::Task<void> enqueue(sync::OutboxSendRequest request) override {
        enqueued.push_back(request);
        co_return;
    }
    // Ids count up from "m1", so a test can name a message before it exists: the next one is
    // always "m" followed by ids + 1.
    QString newId() override { return QStringLiteral("m%1").arg(++ids); }

    // Borrowed from the fixture and null until its SetUp assigns it.
    storage::AppDatabase* db = nullptr;
    int ids = 0;
    std::vector<sync::OutboxSendRequest> enqueued;
};

// Wires the real sender, ports, upload manager, store and outbox to a faked service, bucket and
// socket. Members are declared in the order they depend on each other, so destruction runs
// backwards: the sender goes before the context and ports it was given, the ports before the
// outbox and upload manager, those before the store. Keep that order when adding a member.
class AttachmentBindingsTest : public MediaDbTest {
protected:
    void SetUp() override {
        // Has to come first: the lines below dereference the database and use the platform and
        // clock of the base fixture.
        MediaDbTest::SetUp();
        store = std::make_unique<media::MediaStore>(*db, platform, clock);
        runTask(store->ensureReady());
        uploads = std::make_unique<media::AttachmentUploadManager>(*db, service, bucket, *store, platform, clock,
                                                                   RandomSource::system());
        outboxStore = std::make_unique<sync::DatabaseOutboxStore>(*db);
        outbox = std::make_unique<sync::OutboxManager>(*outboxStore, socket, keys, clock);
        // The lambda reads serverNow on each call rather than copying it now, so a test can change
        // the server's time after SetUp.
        ports = std::make_unique<MediaAttachmentPorts>(describer, *uploads, *outbox, *db, [this] { return serverNow; });
        context.db = db.get();
        sender = std::make_unique<sync::AttachmentMessageSender>(context, *ports);
        // The conversation that every sendAttachment and forwardAttachment call below names.
        runTask(db->insertConversationIfAbsent(storage::ConversationsCompanion::insert("d1", "bob")));
    }
    std::optional<storage::Message> row(const QString& id) { return runTask(db->messageById(id)); }
    // Counts the staged uploads of all messages together, so leftovers of an earlier step in the
    // same test are included. COUNT(*) yields a row even for an empty table, so the result can be
    // dereferenced unchecked.
    int64_t uploadRows() {
        return runTask(db->run(
            [](storage::Conn& c) { return *c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM attachment_uploads")); }));
    }

    FakeBucket bucket;
    // Built from the bucket, so it must stay declared after it: members are initialised in
    // declaration order.
    FakeAttachments service{bucket, clock};
    media::AttachmentSender describer{platform};
    std::unique_ptr<media::MediaStore> store;
    std::unique_ptr<media::AttachmentUploadManager> uploads;
    NoSocket socket;
    sync::test::NoOutboxKeys keys;
    std::unique_ptr<sync::DatabaseOutboxStore> outboxStore;
    std::unique_ptr<sync::OutboxManager> outbox;
    // The sorting test depends on this being earlier than the 1'800'000'000'000 it gives its
    // stored message.
    int64_t serverNow = 1'700'000'000'000;
    std::unique_ptr<MediaAttachmentPorts> ports;
    RecordingContext context;
    std::unique_ptr<sync::AttachmentMessageSender> sender;
};

// Follows one photo all the way: the row the user sees, the request handed to the outbox, the
// staging table and the sender's own stored copy. It is the first message of a fresh context,
// hence "m1".
TEST_F(AttachmentBindingsTest, APhotoIsShownUploadedCommittedAndAddressedWithItsStoredCopy) {
    const Bytes photo = media::test::solidPngOf(40, 30);
    const auto result = runTask(sender->sendAttachment("d1", "look", "cat.png", photo));
    ASSERT_TRUE(sync::succeeded(result));
    const auto shown = row("m1");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, MessageStatus::sending);
    EXPECT_EQ(shown->msgType, messages::MsgType::ownDirect);
    EXPECT_EQ(shown->content, "look");
    ASSERT_EQ(context.enqueued.size(), 1u);
    const sync::OutboxSendRequest& sent = context.enqueued[0];
    // The row is shown before the upload starts, so the request has to say that it already exists.
    EXPECT_TRUE(sent.rowAlreadyInserted);
    EXPECT_EQ(sent.addressedTo, QStringList{"bob"});
    chat::v1::Attachment done;
    // The attachment travels as serialised protobuf bytes. Parsing them back gives the storage key
    // under which the sender's own copy is looked up below.
    ASSERT_TRUE(done.ParseFromArray(sent.attachment->data(), int(sent.attachment->size())));
    EXPECT_FALSE(done.storagekey().empty());
    // The caller passed only bytes and a name, so the 40 was read from the picture itself.
    EXPECT_EQ(done.width(), 40u);
    EXPECT_EQ(uploadRows(), 0) << "completed uploads leave staging";
    // The lookup needs both the storage key and the owner, made of surface, conversation and
    // message id.
    const auto stored = runTask(store->bytes(QString::fromStdString(done.storagekey()), MediaOwner{"dm", "d1", "m1"}));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, photo) << "the sender keeps its own copy";
}

TEST_F(AttachmentBindingsTest, AnOwnAttachmentSortsAfterEveryStoredMessage) {
    runTask(db->run([](storage::Conn& c) {
        // "p1" is dated 1'800'000'000'000, ahead of the server's 1'700'000'000'000, so server time
        // alone would put the new message before it.
        auto later = storage::MessagesCompanion::insert("p1", "d1", "bob", "hi", 0, MessageStatus::delivered);
        storage::q::insertMessage(c, later, 1'800'000'000'000);
    }));
    ASSERT_TRUE(sync::succeeded(runTask(sender->sendAttachment("d1", "", "a.png", media::test::solidPngOf(8, 8)))));
    // One millisecond after the latest stored message: 1'800'000'000'000 + 1.
    EXPECT_EQ(storage::toEpochMs(row("m1")->createdAt), 1'800'000'000'001);
}

// A picked file goes out from where it lies: described and staged from
// disk, the sender keeping a copy of exactly its bytes. One gone or changed
// after it was picked is not sent, with the "could not start" failure:
// before its row is shown nothing is stored; after, the row is shown failed
// and nothing is staged. Earlier messages and staged uploads stay.
TEST_F(AttachmentBindingsTest, APickedFileIsSentFromDiskAndOneGoneOrChangedFailsClearly) {
    // Deletes the folder and the files left in it when the test ends.
    QTemporaryDir picked;
    enum class When { never, beforeTheSend, afterItsDescription };
    struct Case {
        const char* name;
        When when;
        // Has no effect in the "as picked" case, where the change never runs.
        bool removed;  // else rewritten
        bool rowShown;
    };
    const Case cases[] = {
        {"as picked", When::never, false, true},
        {"removed before the send", When::beforeTheSend, true, false},
        {"rewritten before the send", When::beforeTheSend, false, false},
        {"removed after its description", When::afterItsDescription, true, true},
        {"rewritten after its description", When::afterItsDescription, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = picked.filePath(QStringLiteral("photo-%1.png").arg(++n));
        // The width differs from case to case, 21 for the first and 25 for the fifth, so no two
        // cases share a picture.
        const Bytes photo = media::test::solidPngOf(20 + n, 10);
        {
            // The inner scope closes the file, so its bytes are on disk before the time is set and
            // the file is picked.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char*>(photo.data()), static_cast<qsizetype>(photo.size()));
        }
        // Picked a minute ago: any later change has a later time.
        QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
        // Takes down the path, size and modification time. The send gets these three, not the
        // bytes, and so has something to compare the file on disk with.
        const auto file = media::pickedFileAt(path);
        ASSERT_TRUE(file);
        // Path and photo are copied because the platform hook may hold this lambda. The case is
        // held by reference, which is fine while the hook is cleared within the same pass of the
        // loop.
        const auto change = [&c, path, photo] {
            if (c.removed) {
                QFile::remove(path);
                return;
            }
            QFile f(path);
            // ASSERT_TRUE returns from the lambda only, not from the test, and compiles here
            // because the lambda returns void.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // One byte short, so the size differs from the picked one as well as the modification
            // time.
            f.write(reinterpret_cast<const char*>(photo.data()), static_cast<qsizetype>(photo.size()) - 1);
        };
        if (c.when == When::beforeTheSend) change();
        // The question about free disk space serves as the moment in between: by then the file has
        // been described and its row shown, but nothing is staged. Being asked more than once does
        // no harm, since removing or rewriting again leaves the same file state.
        if (c.when == When::afterItsDescription) platform.onFreeDiskBytes = change;
        // Worked out from the counter in each pass, so it is right whether or not the previous
        // case used up an id.
        const QString id = QStringLiteral("m%1").arg(context.ids + 1);
        // The context is shared by all cases, so requests are compared with the count before the
        // send, not with zero.
        const auto enqueuedBefore = context.enqueued.size();
        const auto result = runTask(sender->sendAttachment(
            "d1", "", file->name, sync::AttachmentContent::ofFile(file->path, file->size, file->modifiedNs)));
        // The hook refers to this pass's case and must not fire during the next one.
        platform.onFreeDiskBytes = nullptr;
        // Zero for every case, for two reasons: a completed upload leaves staging, and a failed
        // one never got there.
        EXPECT_EQ(uploadRows(), 0);
        if (c.when == When::never) {
            ASSERT_TRUE(sync::succeeded(result));
            ASSERT_EQ(context.enqueued.size(), enqueuedBefore + 1);
            chat::v1::Attachment done;
            const auto& wire = *context.enqueued.back().attachment;
            ASSERT_TRUE(done.ParseFromArray(wire.data(), int(wire.size())));
            // This size() is the attachment's own field, the length of the picked file, and not
            // the length of the serialised message.
            EXPECT_EQ(done.size(), photo.size());
            const auto stored =
                runTask(store->bytes(QString::fromStdString(done.storagekey()), MediaOwner{"dm", "d1", id}));
            ASSERT_TRUE(stored);
            EXPECT_EQ(*stored, photo);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(result));
        const auto& failure = std::get<MessageSendFailure>(result);
        EXPECT_EQ(failure.reason, MessageSendFailureReason::attachmentFailed);
        // Checked first because rethrowing a null exception pointer is undefined behaviour.
        ASSERT_TRUE(failure.attachmentFailure);
        try {
            // Rethrowing is how the stored exception's type and problem can be read. One of
            // another type escapes the handler and fails the test.
            std::rethrow_exception(failure.attachmentFailure);
        } catch (const media::AttachmentTransferFailure& f) {
            EXPECT_EQ(f.problem(), media::AttachmentProblem::uploadFailed);
        }
        EXPECT_EQ(context.enqueued.size(), enqueuedBefore);
        const auto shown = row(id);
        EXPECT_EQ(shown.has_value(), c.rowShown);
        if (shown) {
            EXPECT_EQ(shown->status, MessageStatus::failed);
        }
        // The first message, sent as picked, is still there.
        EXPECT_TRUE(row("m1"));
    }
}

// What each way out of the upload does to the message row and the staged
// upload.
TEST_F(AttachmentBindingsTest, RefusalsFailuresCancelsAndRetriesOfTheRow) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool mintFails;
        bool cancel;
        // Set in every case, since the loop dereferences it without a check.
        std::optional<MessageSendFailureReason> refused;
        bool rowKept;
        // Compared only when the row is kept; the 0 in the other cases is a filler.
        int64_t status;
        int64_t uploadsStaged;  // after this case, the failed one's included
    };
    // The cases share one database and depend on their order. The refused mint leaves its upload
    // staged, so the cancelled case after it still expects 1 although its own upload is gone.
    // Swapping the two would change the expected counts.
    const Case cases[] = {
        {"a picture that is not one", Bytes{'n', 'o', 'p', 'e'}, false, false,
         MessageSendFailureReason::attachmentFailed, false, 0, 0},
        {"the mint refused", media::test::solidPngOf(8, 8), true, false, MessageSendFailureReason::attachmentFailed,
         true, MessageStatus::failed, 1},
        {"cancelled while minting", media::test::solidPngOf(8, 8), false, true, MessageSendFailureReason::cancelled,
         false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The retry after the loop names "m1" for the refused mint, so it relies on the unreadable
        // picture being turned away before it draws an id.
        const QString id = QStringLiteral("m%1").arg(context.ids + 1);
        // Two signals in opposite directions: minting tells the test that the upload has reached
        // the mint, and gate holds the mint there until the test lets go. Only the cancel case has
        // a gate.
        std::optional<Completer<void>> gate;
        Completer<void> minting;
        if (c.cancel) gate = Completer<void>();
        // The completers are captured by copy, so the gate must be set before this line, and
        // completing the outer one has to reach the copy through shared state. The captures live
        // in the lambda object and not in the coroutine's frame, so onMint may be cleared only
        // after the send has finished.
        service.onMint = [&c, gate, minting]() mutable -> QCoro::Task<void> {
            minting.complete();
            if (gate) co_await gate->future();
            if (c.mintFails) throw media::test::refusal(500, "BOOM");
        };
        // Held as a task instead of being run to its end, so that the test can cancel while it is
        // under way.
        auto sending = sender->sendAttachment("d1", "", "x.png", c.bytes);
        if (c.cancel) {
            // Waits until the mint has really been entered. Cancelling earlier would exercise a
            // different way out.
            runTask(minting.future());
            EXPECT_TRUE(runTask(sender->cancelAttachment(id)));
            // Lets the suspended mint go on, now with the cancel already in place.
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
        // Holds after each case: none of these ways out may address a message.
        EXPECT_TRUE(context.enqueued.empty());
    }
    // The failed one goes out on a retry, its row back to "sending".
    ASSERT_TRUE(sync::succeeded(runTask(sender->retryAttachment("m1"))));
    // The same row is reused: its status goes from failed back to sending, and the staged upload
    // is finished instead of a new one being started.
    EXPECT_EQ(row("m1")->status, MessageStatus::sending);
    EXPECT_EQ(context.enqueued.size(), 1u);
    EXPECT_EQ(uploadRows(), 0);
}

// An upload whose mint failed stays staged; after a restart the resumer
// (over the program's ports) carries it to the end and addresses it.
TEST_F(AttachmentBindingsTest, AfterARestartTheResumerCarriesAStagedUploadToTheEnd) {
    service.onMint = []() -> QCoro::Task<void> {
        throw media::test::refusal(500, "BOOM");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of coming out of the awaited task.
        co_return;
    };
    ASSERT_FALSE(
        sync::succeeded(runTask(sender->sendAttachment("d1", "later", "x.png", media::test::solidPngOf(8, 8)))));
    // The service works again from here on, so the resumed upload can get through.
    service.onMint = nullptr;
    ASSERT_EQ(row("m1")->status, MessageStatus::failed);
    ASSERT_EQ(uploadRows(), 1);

    // The next run: new services over the same database and folders.
    media::AttachmentUploadManager uploadsAfter(*db, service, bucket, *store, platform, clock, RandomSource::system());
    // The outbox, describer and context are the old ones. What is new is the upload manager with
    // the ports and sender over it, so the pending upload has to be found in the database.
    MediaAttachmentPorts portsAfter(describer, uploadsAfter, *outbox, *db, [this] { return serverNow; });
    sync::AttachmentMessageSender senderAfter(context, portsAfter);
    // Never started. The test calls resume() itself and does not wait for a connection.
    WsManager socketAfter(clock, WsManager::Options{});
    ManagerUploadResume resumePorts(socketAfter, uploadsAfter, &senderAfter);
    sync::AttachmentUploadResumer resumer(resumePorts);
    runTask(resumer.resume());

    // The failed first send enqueued nothing, so this one request is the resumed one.
    ASSERT_EQ(context.enqueued.size(), 1u);
    EXPECT_EQ(context.enqueued[0].messageId, "m1");
    EXPECT_EQ(context.enqueued[0].body, "later");
    EXPECT_EQ(row("m1")->status, MessageStatus::sending);
    EXPECT_EQ(uploadRows(), 0);
}

// With nothing staged under the id there are no bytes to carry on with. The failure comes back as
// a value that holds the exception, and its problem is uploadGone, apart from the uploadFailed of
// a file that could not be started.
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

// The first send supplies a real committed attachment to use as the source of the forward.
TEST_F(AttachmentBindingsTest, AForwardSendsTheServicesCopyWithTheSourcesFileKeys) {
    ASSERT_TRUE(sync::succeeded(runTask(sender->sendAttachment("d1", "", "cat.png", media::test::solidPngOf(8, 8)))));
    chat::v1::Attachment source;
    ASSERT_TRUE(
        source.ParseFromArray(context.enqueued[0].attachment->data(), int(context.enqueued[0].attachment->size())));
    // The first send has already put its file in the bucket, so the forward is measured against
    // this count.
    const int putsBefore = static_cast<int>(bucket.puts.size());
    ASSERT_TRUE(sync::succeeded(runTask(sender->forwardAttachment("d1", source, "fwd"))));
    ASSERT_EQ(context.enqueued.size(), 2u);
    chat::v1::Attachment copy;
    ASSERT_TRUE(
        copy.ParseFromArray(context.enqueued[1].attachment->data(), int(context.enqueued[1].attachment->size())));
    EXPECT_NE(copy.storagekey(), source.storagekey());
    // The storage key is new but the stored content is a copy that this device did not upload
    // again, so the file key has to stay the source's for the copy to be readable.
    EXPECT_EQ(copy.key(), source.key());
    EXPECT_EQ(static_cast<int>(bucket.puts.size()), putsBefore) << "nothing uploaded from the device";
    EXPECT_TRUE(context.enqueued[1].forwarded);
}

// A committed attachment is gone only when neither this device nor the
// service still holds it.
TEST_F(AttachmentBindingsTest, TheSourceOfACommittedAttachment) {
    StoreAttachmentSources sources(*store, clock);
    // Expiry times are in seconds while the clock gives milliseconds.
    const int64_t nowS = clock.nowMs() / 1000;
    struct Case {
        const char* name;
        QString storageKey;
        int64_t expiresAt;
        bool storedHere;
        bool gone;
    };
    // A time 10 seconds past makes an attachment gone only if it was committed and no copy lies
    // here. An expiry of 0 means no limit, not a time long past.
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
        // The source is read from the message's stored blob, so the attachment is serialised just
        // as a row holds it.
        const std::string described = a.SerializeAsString();
        storage::Message m;
        // Gives each case its own message id, such as "window-open", so the copy saved for one
        // case belongs to no other message.
        m.id = QString(c.name).replace(' ', '-');
        m.conversationId = "d1";
        m.attachment = storage::Blob(described.begin(), described.end());
        if (c.storedHere)
            runTask(store->save(Bytes{1, 2, 3}, std::nullopt, "a.png", MediaOwner{"dm", "d1", m.id}, c.storageKey));
        EXPECT_EQ(sources.gone(m), c.gone);
    }
}

// A signed-in session's tokens, never renewed.
class SignedIn final : public SessionTokens {
public:
    QCoro::Task<std::optional<QString>> getAccessToken() override { co_return std::optional<QString>("tok"); }
    QCoro::Task<std::optional<QString>> getRefreshToken() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> getUserId() override { co_return std::optional<QString>("me"); }
    QCoro::Task<> clearTokens() override { co_return; }
    // False says that nothing was stored; the session keeps its one fixed token.
    QCoro::Task<bool> saveRefreshedTokens(QString, QString, int64_t) override { co_return false; }
    int64_t sessionGeneration() const override { return 0; }
};

// The realtime socket's side of a forward into a server channel: frames
// written are kept; the test answers them as the service would.
class ChannelSocket final : public WsChannel {
public:
    // Every frame is recorded, but only a channel message gets an answer, and only if the test has
    // set one.
    void sendText(const QString& text) override {
        sent.push_back(Json::parse(text.toStdString()));
        const Json& frame = sent.back();
        if (!answerWith || frame.value("type", "") != "channel_send") return;
        // Copied out because the frame is a reference into the vector, which a later push may
        // move. The answer must carry this same id to be matched to its message.
        const std::string id = frame.at("payload").at("client_msg_id");
        // The zero timer fires only after sendText has returned, so the sender can be waiting by
        // the time the answer arrives. The answer type is copied now, and passing this as the
        // context drops the timer if the channel is destroyed first.
        QTimer::singleShot(0, this, [this, id, type = *answerWith] { answer(type.c_str(), id); });
    }
    // Replies at once, as a live peer would.
    void ping() override { emit heard(); }
    QCoro::Task<> close() override { co_return; }
    QString closeReason() const override { return {}; }
    // Called by the test once the manager has opened the channel, which decides when the
    // connection counts as established.
    void upgrade() { emit upgraded(); }
    // The payload holds the message id alone, even for an error, so a refusal reaches the sender
    // without any stated reason.
    void answer(const char* type, const std::string& clientMsgId) {
        emit heard();
        emit textReceived(
            QByteArray::fromStdString(Json{{"type", type}, {"payload", Json{{"client_msg_id", clientMsgId}}}}.dump()));
    }
    // Leaves out whatever other frames the manager writes, so tests can count channel messages
    // exactly.
    std::vector<Json> channelSends() const {
        std::vector<Json> out;
        for (const Json& frame : sent)
            if (frame.value("type", "") == "channel_send") out.push_back(frame.at("payload"));
        return out;
    }
    std::vector<Json> sent;
    // The service's answer to every channel message, on a later loop turn.
    std::optional<std::string> answerWith;
};

// A conversation attachment forwarded into a server channel, over the real
// upload manager and realtime socket: described anew, staged for the
// server's "com" surface, uploaded, sent as a forwarded channel message and
// completed whatever the service answers.
class ForwardIntoChannelTest : public AttachmentBindingsTest {
protected:
    void SetUp() override {
        AttachmentBindingsTest::SetUp();
        WsManager::Options options;
        options.tokens = std::make_shared<SignedIn>();
        // Only has to be a well-formed address: the opener below ignores it and connects nowhere.
        options.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:8080"));
        // A constant in place of chance keeps the manager's behaviour the same on every run.
        options.random = [] { return 0.5; };
        // Hands the manager a fake channel and keeps a share of it for the test. A second opening
        // would replace the pointer, so it refers to the latest channel.
        options.opener = [this](const QUrl&, const std::vector<HttpHeader>&) -> std::shared_ptr<WsChannel> {
            channel = std::make_shared<ChannelSocket>();
            return channel;
        };
        ws = std::make_unique<WsManager>(clock, std::move(options));
        messages = std::make_unique<sync::MessageSender>(context);
        sends = std::make_unique<forwarding::SyncForwardSends>(*messages, *ws, socketEvents, clock, random,
                                                               forwarding::ForwardMedia{*sender, describer, *uploads});
        // The router's publishing of the socket's frames.
        publishing = ws->events().listen([this](const WsEvent& e) {
            // The forwarding code is given socketEvents, and this link is what feeds the manager's
            // frames into it, the service's answer included. Events that do not read as a known
            // frame are dropped.
            if (auto reading = readSocketFrame(e.type, e.payload); reading.frame) socketEvents.publish(*reading.frame);
        });
        // Starting runs the opener, so the channel exists only after this line. The assertion then
        // guards its first use.
        runTask(ws->start());
        ASSERT_TRUE(channel);
        channel->upgrade();
        // Runs the work queued by the upgrade, so the connection is ready before a test sends.
        drain();
    }
    // Users go before what they use: the forwarder first, then the message sender, then the
    // listener before the manager it listens to. The base fixture comes last, because the
    // forwarder was given its sender, describer and upload manager.
    void TearDown() override {
        sends.reset();
        messages.reset();
        publishing.cancel();
        ws.reset();
        AttachmentBindingsTest::TearDown();
    }
    // Carries only a name and a storage key. The name should turn up in the channel message, while
    // the key should not, as the bytes are passed separately and uploaded again.
    chat::v1::Attachment source() const {
        chat::v1::Attachment a;
        a.set_filename("cat.png");
        a.set_storagekey("dm/source-key");
        return a;
    }
    // Forwards; the service answers the channel message with `answerType`.
    sync::MessageSendResult forward(const char* answerType) {
        // Must be set before the forward starts, since the fake channel looks at it at the moment
        // the frame is written.
        channel->answerWith = answerType;
        auto forwarding =
            sends->forwardAttachmentIntoChannel("look", "ch-1", media::test::solidPngOf(16, 12), "srv-1", source());
        return runTask(std::move(forwarding));
    }

    // A fixed seed gives the same sequence on every run.
    SeededRandom random{11};
    std::shared_ptr<ChannelSocket> channel;
    SocketEvents socketEvents;
    std::unique_ptr<WsManager> ws;
    Subscription publishing;
    std::unique_ptr<sync::MessageSender> messages;
    std::unique_ptr<forwarding::SyncForwardSends> sends;
};

TEST_F(ForwardIntoChannelTest, TheFileIsUploadedForTheServerAndSentAsAForwardedChannelMessage) {
    EXPECT_EQ(forward("channel_ack"), sync::MessageSendResult(sync::MessageSendSuccess{}));
    ASSERT_EQ(service.mints.size(), 1u);
    // The mint has to name both the "com" surface and the server, unlike a conversation's "dm"
    // uploads.
    EXPECT_EQ(service.mints[0].surface, "com");
    EXPECT_EQ(service.mints[0].serverId, std::optional<QString>("srv-1"));
    EXPECT_TRUE(service.commits.empty()) << "the channel message completes a server upload";
    const std::vector<Json> frames = channel->channelSends();
    ASSERT_EQ(frames.size(), 1u);
    const Json& frame = frames[0];
    EXPECT_EQ(frame.at("channel_id"), "ch-1");
    EXPECT_EQ(frame.at("text"), "look");
    EXPECT_EQ(frame.value("forwarded", false), true);
    const Json& attachment = frame.at("attachment");
    EXPECT_EQ(attachment.at("filename"), "cat.png");
    EXPECT_EQ(attachment.at("kind"), "image");
    EXPECT_EQ(attachment.at("width"), 16);
    EXPECT_EQ(attachment.at("height"), 12);
    const QString key = QString::fromStdString(attachment.at("storage_key").get<std::string>());
    EXPECT_TRUE(key.startsWith("com/")) << key.toStdString();
    EXPECT_NE(key, "dm/source-key") << "uploaded anew, not the conversation's copy";
    // Finds the bucket address of the new key among the recorded puts, which shows that the bytes
    // really went up under the key the channel message announces.
    EXPECT_TRUE(std::find(bucket.puts.begin(), bucket.puts.end(), FakeAttachments::addressOf(key)) !=
                bucket.puts.end());
    EXPECT_EQ(uploadRows(), 0) << "completed";
}

// The file is already in the bucket when the service turns the message down. The caller gets the
// refusal, with the reason unknown because the answer gives none, and the staged upload is still
// cleared.
TEST_F(ForwardIntoChannelTest, ARefusedSendIsTheAnswerAndTheUploadIsStillCompleted) {
    const sync::MessageSendResult refused = forward("error");
    ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(refused));
    EXPECT_EQ(std::get<MessageSendFailure>(refused).reason, MessageSendFailureReason::unknown);
    EXPECT_EQ(channel->channelSends().size(), 1u);
    EXPECT_EQ(uploadRows(), 0);
}

TEST_F(ForwardIntoChannelTest, NoRoomForTheFileFailsBeforeAnythingIsStagedOrSent) {
    // Too little for any PNG, whose signature alone takes 8 bytes.
    platform.freeBytes = 10;
    // Called directly and not through forward(), as no frame is expected and so no answer needs to
    // be set.
    auto forwarding =
        sends->forwardAttachmentIntoChannel("look", "ch-1", media::test::solidPngOf(16, 12), "srv-1", source());
    const sync::MessageSendResult result = runTask(std::move(forwarding));
    ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(result));
    const MessageSendFailure& failure = std::get<MessageSendFailure>(result);
    EXPECT_EQ(failure.reason, MessageSendFailureReason::attachmentFailed);
    try {
        // The exception is read from the failure's error field here, where the conversation sends
        // above use attachmentFailure.
        std::rethrow_exception(failure.error);
    } catch (const media::AttachmentTransferFailure& e) {
        EXPECT_EQ(e.problem(), media::AttachmentProblem::lowDisk);
    } catch (...) {
        ADD_FAILURE() << "not the transfer failure";
    }
    // With no mint, no frame and no staged row, the failure came before the first lasting step and
    // leaves nothing to undo.
    EXPECT_TRUE(service.mints.empty());
    EXPECT_TRUE(channel->channelSends().empty());
    EXPECT_EQ(uploadRows(), 0);
}

}  // namespace
}  // namespace kavru
