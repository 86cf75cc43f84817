// The media area's attachment ports under the send pipeline's attachment
// sender: shown, staged, uploaded, committed, refused, cancelled, retried,
// resumed after a restart and forwarded.

#include "tests/unit/media/attachment_ports_rig.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavru {
namespace {

using media::test::AttachmentPortsTest;
using media::test::FakeAttachments;
using sync::MessageSendFailure;
using sync::MessageSendFailureReason;
namespace MessageStatus = messages::MessageStatus;

// The id counter starts at 0 in each fresh fixture, so the message sent here is "m1".
TEST_F(AttachmentPortsTest, APhotoIsShownUploadedCommittedAndAddressedWithItsStoredCopy) {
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
    // The row was written when the message was shown, before the upload, so the request says that
    // it is there already and need not be inserted again.
    EXPECT_TRUE(sent.rowAlreadyInserted);
    EXPECT_EQ(sent.addressedTo, QStringList{"bob"});
    chat::v1::Attachment done;
    // The request carries the attachment as serialized protobuf bytes, so it is parsed back before
    // its fields can be checked.
    ASSERT_TRUE(done.ParseFromArray(sent.attachment->data(), int(sent.attachment->size())));
    EXPECT_FALSE(done.storagekey().empty());
    EXPECT_EQ(done.width(), 40u);
    EXPECT_EQ(uploadRows(), 0) << "completed uploads leave staging";
    // The copy is looked up by the storage key the upload was given together with its owner: the
    // kind of conversation, the conversation and the message.
    const auto stored = runTask(store->bytes(QString::fromStdString(done.storagekey()), MediaOwner{"dm", "d1", "m1"}));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, photo) << "the sender keeps its own copy";
}

// The service's clock stands at 1'700'000'000'000, behind the stored message p1 at
// 1'800'000'000'000. Taking the clock alone would sort the new message above p1, so its time is
// p1's plus one millisecond: 1'800'000'000'001.
TEST_F(AttachmentPortsTest, AnOwnAttachmentSortsAfterEveryStoredMessage) {
    runTask(db->run([](storage::Conn& c) {
        auto later = storage::MessagesCompanion::insert("p1", "d1", "bob", "hi", 0, MessageStatus::delivered);
        storage::q::insertMessage(c, later, 1'800'000'000'000);
    }));
    ASSERT_TRUE(sync::succeeded(runTask(sender->sendAttachment("d1", "", "a.png", media::test::solidPngOf(8, 8)))));
    EXPECT_EQ(storage::toEpochMs(row("m1")->createdAt), 1'800'000'000'001);
}

// A picked file goes out from where it lies: described and staged from
// disk, the sender keeping a copy of exactly its bytes. One gone or changed
// after it was picked is not sent, with the "could not start" failure:
// before its row is shown nothing is stored; after, the row is shown failed
// and nothing is staged. Earlier messages and staged uploads stay.
TEST_F(AttachmentPortsTest, APickedFileIsSentFromDiskAndOneGoneOrChangedFailsClearly) {
    QTemporaryDir picked;
    enum class When { never, beforeTheSend, afterItsDescription };
    struct Case {
        const char* name;
        When when;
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
    // Counts the cases from 1, giving each its own file name and a photo of its own width, 21 to
    // 25 pixels, so that one case's file or stored copy cannot pass for another's.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = picked.filePath(QStringLiteral("photo-%1.png").arg(++n));
        const Bytes photo = media::test::solidPngOf(20 + n, 10);
        {
            // The inner scope closes the file, so its bytes are on disk before its time is set
            // back and it is picked.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char*>(photo.data()), static_cast<qsizetype>(photo.size()));
        }
        // Picked a minute ago: any later change has a later time.
        QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
        // Picking notes the path, the size and the modification time. All three go along with the
        // send below, which is what lets a later change be told from the file that was picked.
        const auto file = media::pickedFileAt(path);
        ASSERT_TRUE(file);
        const auto change = [&c, path, photo] {
            if (c.removed) {
                QFile::remove(path);
                return;
            }
            // The rewritten file is one byte shorter and has a newer time than the one picked, so
            // it differs from what was noted in both.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(reinterpret_cast<const char*>(photo.data()), static_cast<qsizetype>(photo.size()) - 1);
        };
        if (c.when == When::beforeTheSend) change();
        // The hook runs inside the send, when the free disk space is asked for. These cases count
        // on that moment coming after the row is shown and before anything is staged.
        if (c.when == When::afterItsDescription) platform.onFreeDiskBytes = change;
        // Read from the context's counter and not from n, so it names the right row whether or not
        // an earlier refused send used up an id.
        const QString id = QStringLiteral("m%1").arg(context.ids + 1);
        const auto enqueuedBefore = context.enqueued.size();
        const auto result = runTask(sender->sendAttachment(
            "d1", "", file->name, sync::AttachmentContent::ofFile(file->path, file->size, file->modifiedNs)));
        // Cleared before the next case, whose file must not be changed by this one's hook; the
        // hook also refers to this loop's case.
        platform.onFreeDiskBytes = nullptr;
        // Holds for every case: a completed upload has left staging, and a failed one here never
        // got into it.
        EXPECT_EQ(uploadRows(), 0);
        if (c.when == When::never) {
            ASSERT_TRUE(sync::succeeded(result));
            ASSERT_EQ(context.enqueued.size(), enqueuedBefore + 1);
            chat::v1::Attachment done;
            const auto& wire = *context.enqueued.back().attachment;
            ASSERT_TRUE(done.ParseFromArray(wire.data(), int(wire.size())));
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
        ASSERT_TRUE(failure.attachmentFailure);
        // The cause travels as an exception pointer and can be examined only by throwing it again.
        // A cause of another type passes this catch and fails the test.
        try {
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
TEST_F(AttachmentPortsTest, RefusalsFailuresCancelsAndRetriesOfTheRow) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool mintFails;
        bool cancel;
        std::optional<MessageSendFailureReason> refused;
        bool rowKept;
        // Compared only where the row is kept; the 0 in the other cases is a filler.
        int64_t status;
        // The count runs on through the cases: 0 after the bad picture, 1 after the refused mint,
        // and still 1 after the cancelled one, which takes its own upload away and leaves the
        // earlier one.
        int64_t uploadsStaged;  // after this case, the failed one's included
    };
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
        // The bad picture is refused before an id is taken, so the refused mint gets "m1", the
        // message retried at the end, and the cancelled one "m2".
        const QString id = QStringLiteral("m%1").arg(context.ids + 1);
        // Filled only for the cancelled case. The hook gets copies of both completers, and
        // completing one here or there is seen on the other side, as copies share their state.
        std::optional<Completer<void>> gate;
        Completer<void> minting;
        if (c.cancel) gate = Completer<void>();
        // A coroutine lambda keeps its captures in the lambda object and not in the coroutine, so
        // onMint must stay set until the send has ended; it is cleared only after the result is
        // in.
        service.onMint = [&c, gate, minting]() mutable -> QCoro::Task<void> {
            minting.complete();
            if (gate) co_await gate->future();
            if (c.mintFails) throw media::test::refusal(500, "BOOM");
        };
        auto sending = sender->sendAttachment("d1", "", "x.png", c.bytes);
        if (c.cancel) {
            // Waits until the upload has reached the mint, so that the cancel falls in the middle
            // of it and not before.
            runTask(minting.future());
            // Cancelled first and let go afterwards. The other way round, the mint could finish
            // and the send succeed before the cancel arrived.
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
TEST_F(AttachmentPortsTest, AfterARestartTheResumerCarriesAStagedUploadToTheEnd) {
    // The co_return after the throw is never reached, but it makes the lambda a coroutine, so the
    // refusal comes out of the awaited task, as a real one would, and not out of the call itself.
    service.onMint = []() -> QCoro::Task<void> {
        throw media::test::refusal(500, "BOOM");
        co_return;
    };
    ASSERT_FALSE(
        sync::succeeded(runTask(sender->sendAttachment("d1", "later", "x.png", media::test::solidPngOf(8, 8)))));
    service.onMint = nullptr;
    ASSERT_EQ(row("m1")->status, MessageStatus::failed);
    ASSERT_EQ(uploadRows(), 1);

    // The next run: new services over the same database and folders.
    media::AttachmentUploadManager uploadsAfter(*db, service, bucket, *store, platform, clock, RandomSource::system());
    // Only the upload manager, the ports and the sender are new. They know nothing of the first
    // send, so what they finish must come from the database and the staged files.
    media::MediaAttachmentPorts portsAfter(describer, uploadsAfter, *outbox, *db, serverNow);
    sync::AttachmentMessageSender senderAfter(context, portsAfter);
    // Never connected here; the resumer is started by hand below.
    WsManager socketAfter(clock, WsManager::Options{});
    media::ManagerUploadResume resumePorts(socketAfter, uploadsAfter, senderAfter);
    sync::AttachmentUploadResumer resumer(resumePorts);
    runTask(resumer.resume());

    ASSERT_EQ(context.enqueued.size(), 1u);
    // The id and the text "later" can only have been read back from what was stored. The request
    // lands in the same list as before, since both senders share the context.
    EXPECT_EQ(context.enqueued[0].messageId, "m1");
    EXPECT_EQ(context.enqueued[0].body, "later");
    EXPECT_EQ(row("m1")->status, MessageStatus::sending);
    EXPECT_EQ(uploadRows(), 0);
}

// The reason is attachmentFailed, the same as for an upload that failed; only the carried
// exception tells that there is nothing left to retry.
TEST_F(AttachmentPortsTest, ARetryOfAnUploadNoLongerStagedAnswersUploadGone) {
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

TEST_F(AttachmentPortsTest, AForwardSendsTheServicesCopyWithTheSourcesFileKeys) {
    ASSERT_TRUE(sync::succeeded(runTask(sender->sendAttachment("d1", "", "cat.png", media::test::solidPngOf(8, 8)))));
    chat::v1::Attachment source;
    ASSERT_TRUE(
        source.ParseFromArray(context.enqueued[0].attachment->data(), int(context.enqueued[0].attachment->size())));
    // Counted after the first send, whose own upload is thus left out of the comparison.
    const int putsBefore = static_cast<int>(bucket.puts.size());
    ASSERT_TRUE(sync::succeeded(runTask(sender->forwardAttachment("d1", source, "fwd"))));
    ASSERT_EQ(context.enqueued.size(), 2u);
    chat::v1::Attachment copy;
    ASSERT_TRUE(
        copy.ParseFromArray(context.enqueued[1].attachment->data(), int(context.enqueued[1].attachment->size())));
    // The copy lies in a new place, but its bytes were not encrypted anew, so the key of the
    // source must go along unchanged for the receiver to open it.
    EXPECT_NE(copy.storagekey(), source.storagekey());
    EXPECT_EQ(copy.key(), source.key());
    EXPECT_EQ(static_cast<int>(bucket.puts.size()), putsBefore) << "nothing uploaded from the device";
    EXPECT_TRUE(context.enqueued[1].forwarded);
}

}  // namespace
}  // namespace kavru
