// Pictures sent into a text channel: the uploading row, the carry behind
// other uploads, the frame with its attachment object, cancels, failures
// and retries.
#include "core/media/transfer_failure.h"
#include "tests/unit/channel/channel_chat_test_support.h"

namespace kavru::channel::test {
namespace {

class ChannelPicturesTest : public ChannelChatTest {
protected:
    // History is filled before opened(), so the rows begin as messages 1 to 3. The tests lean on
    // this: rows()[1] is message 2, and the next acknowledged message gets id 4.
    void SetUp() override {
        history.fill(1, 3);
        opened();
    }
    // Adds a picture with `caption`; answers the client id of its row.
    QString attachPicture(const QString& caption = QStringLiteral(" a cat \n"),
                          std::optional<ChannelChatRow> replyTo = std::nullopt) {
        bloc->add(ChannelChatAttachmentRequested{Bytes{1, 2, 3}, QStringLiteral("cat.png"), caption, replyTo});
        drain();
        // The new row is taken to be the last one. If staging was refused, this would answer for
        // whatever row was there before, which is why the refusal test sends its event itself.
        return rows().back().clientId.value_or(QString());
    }
    // Settles an upload in the fake and then lets the bloc react. A null failure means success; a
    // set one makes the upload fail.
    void finishUpload(std::exception_ptr failure = nullptr) {
        uploads.finish(failure);
        drain();
    }
    // Answers an empty string when no upload failure is showing, and otherwise its English
    // sentence.
    QString uploadFailureText() const {
        const auto& failure = ready().uploadFailure;
        return failure ? failure->messageIn(lookupAppLocalizations(QStringLiteral("en"))) : QString();
    }
};

// Follows one picture through its three states: uploading with nothing on the socket, then pending
// with its frame sent, then confirmed under a message id. The client id stays the same and ties
// the row, the frame and the acknowledgement together.
TEST_F(ChannelPicturesTest, APictureUploadsThenGoesOutWithItsAttachment) {
    const QString clientId = attachPicture(QStringLiteral(" a cat \n"), rows()[1]);

    const ChannelChatRow* row = rowWithClientId(clientId);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->uploading);
    EXPECT_EQ(row->uploadId, QStringLiteral("up1"));
    // The caption went in as " a cat \n"; the spaces and the line break around it are gone from
    // both the row and the frame.
    EXPECT_EQ(row->text, QStringLiteral("a cat"));
    EXPECT_EQ(row->senderId, QStringLiteral("me"));
    ASSERT_TRUE(row->attachment);
    EXPECT_EQ(row->attachment->kind, QStringLiteral("image"));
    EXPECT_EQ(row->attachment->filename, QStringLiteral("cat.png"));
    EXPECT_EQ(row->attachment->width, 400);
    ASSERT_TRUE(row->replyTo);
    EXPECT_EQ(row->replyTo->id, 2);
    EXPECT_TRUE(socket.sent.empty());

    finishUpload();

    ASSERT_EQ(socket.sent.size(), 1u);
    const auto& frame = socket.sent[0];
    EXPECT_EQ(frame.type, QStringLiteral("channel_send"));
    EXPECT_EQ(frame.clientMsgId, clientId);
    EXPECT_EQ(frame.text, QStringLiteral("a cat"));
    EXPECT_EQ(frame.replyTo, 2);
    EXPECT_EQ(frame.attachment.value("attachment_id", ""), "att-up1");
    EXPECT_EQ(frame.attachment.value("storage_key", ""), "key-up1");
    EXPECT_EQ(frame.attachment.value("kind", ""), "image");
    // The upload counts as completed once its frame is out, before the server has acknowledged the
    // message.
    EXPECT_EQ(uploads.completed, std::vector<QString>{QStringLiteral("up1")});
    // The row is looked up again after each step instead of reusing the pointer taken before the
    // state changed.
    row = rowWithClientId(clientId);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->uploading);
    EXPECT_TRUE(row->pending());
    EXPECT_EQ(row->attachment->storageKey, QStringLiteral("key-up1"));

    ack(clientId, 4);
    row = rowWithClientId(clientId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->messageId, 4);
    EXPECT_FALSE(row->pending());
    // The acknowledgement also moves the local file from the client id to message id 4, so the
    // picture stays with its row.
    EXPECT_EQ(files.moves, (std::vector<FakeChannelFiles::Move>{{clientId, 4}}));
}

TEST_F(ChannelPicturesTest, ARefusedStagingAddsNoRowAndSaysWhy) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        const char* uploadFailure;
        const char* error;
    } cases[] = {
        {"too large", std::make_exception_ptr(media::AttachmentTransferFailure::tooLarge(QStringLiteral("Photos"), 25)),
         "", ""},
        {"other", std::make_exception_ptr(std::runtime_error("disk")), "", "Something went wrong. Try again."},
    };
    // Both cases run on the same bloc, so the second also shows that a general error replaces the
    // upload failure left by the first. A transfer failure fills uploadFailure and leaves the
    // error text empty; an exception of another type gives the general sentence.
    for (const Case& c : cases) {
        uploads.stageFailure = c.failure;
        const std::vector<int64_t> before = ids();
        bloc->add(ChannelChatAttachmentRequested{Bytes{1}, QStringLiteral("big.png"), QString(), std::nullopt});
        drain();
        EXPECT_EQ(ids(), before) << c.name;
        EXPECT_TRUE(uploads.carries.empty()) << c.name;
        EXPECT_EQ(errorText(), QString::fromUtf8(c.error)) << c.name;
        // The upload service's own sentence, whatever it says.
        EXPECT_EQ(ready().uploadFailure.has_value(), std::string(c.error).empty()) << c.name;
    }
}

TEST_F(ChannelPicturesTest, CancellingStopsAPictureOnlyBeforeItsFrame) {
    const QString first = attachPicture();
    bloc->add(ChannelChatAttachmentCancelled{first});
    drain();
    EXPECT_FALSE(rowWithClientId(first));
    EXPECT_EQ(uploads.cancelled, std::vector<QString>{QStringLiteral("up1")});
    // The upload finishing after its cancel must not bring the picture back: no frame goes out and
    // no failure is shown.
    finishUpload();
    EXPECT_TRUE(socket.sent.empty());
    EXPECT_FALSE(ready().error);
    EXPECT_FALSE(ready().uploadFailure);

    // Once its frame is written, a cancel is ignored.
    const QString second = attachPicture();
    // finish() is called without a drain, so the completion and the cancel are both handled by the
    // single drain() below. The frame still goes out and the row stays.
    uploads.finish();
    bloc->add(ChannelChatAttachmentCancelled{second});
    drain();
    EXPECT_TRUE(rowWithClientId(second));
    EXPECT_EQ(uploads.cancelled, std::vector<QString>{QStringLiteral("up1")});
    EXPECT_EQ(socket.sent.size(), 1u);
}

// The second picture keeps uploading while the first is carried. Each finishUpload() settles one
// upload, so two calls give two frames, in the order the pictures were added.
TEST_F(ChannelPicturesTest, PicturesUploadInTheOrderSent) {
    const QString first = attachPicture(QStringLiteral("one"));
    const QString second = attachPicture(QStringLiteral("two"));
    EXPECT_TRUE(rowWithClientId(second)->uploading);

    finishUpload();
    EXPECT_FALSE(rowWithClientId(first)->uploading);
    EXPECT_TRUE(rowWithClientId(second)->uploading);
    finishUpload();
    ASSERT_EQ(socket.sent.size(), 2u);
    EXPECT_EQ(socket.sent[0].clientMsgId, first);
    EXPECT_EQ(socket.sent[1].clientMsgId, second);
}

TEST_F(ChannelPicturesTest, WithTheSocketDownTheRowFailsAndARetrySendsIt) {
    const QString clientId = attachPicture();
    // The connection drops while the picture uploads, so the upload itself succeeds and it is the
    // frame that cannot be written. The upload is then not marked completed, which leaves it
    // usable for the retry.
    socket.connected = false;
    finishUpload();
    const ChannelChatRow* row = rowWithClientId(clientId);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->failed);
    EXPECT_FALSE(row->uploading);
    EXPECT_EQ(errorText(), QStringLiteral("Something went wrong. Try again."));
    EXPECT_TRUE(uploads.completed.empty());

    socket.connected = true;
    bloc->add(ChannelChatAttachmentRetried{clientId});
    drain();
    EXPECT_TRUE(rowWithClientId(clientId)->uploading);
    EXPECT_FALSE(ready().error);
    finishUpload();
    ASSERT_EQ(socket.sent.size(), 1u);
    EXPECT_EQ(socket.sent[0].clientMsgId, clientId);
    // Staged once: the retry carries the same upload.
    EXPECT_EQ(uploads.staged, std::vector<QString>{QStringLiteral("up1")});
    EXPECT_EQ(uploads.carried, (std::vector<QString>{QStringLiteral("up1"), QStringLiteral("up1")}));
}

// A transfer failure during the upload fails the row and shows through uploadFailure, not through
// the general error.
TEST_F(ChannelPicturesTest, AFailedUploadShowsTheServicesSentence) {
    const QString clientId = attachPicture();
    finishUpload(
        std::make_exception_ptr(media::AttachmentTransferFailure::of(media::AttachmentProblem::uploadExpired)));
    EXPECT_TRUE(rowWithClientId(clientId)->failed);
    EXPECT_FALSE(uploadFailureText().isEmpty());
    EXPECT_FALSE(ready().error);
    EXPECT_TRUE(socket.sent.empty());
}

// A picture refused after its frame went out goes again under the same
// client id with the attachment it was sent with, without uploading.
TEST_F(ChannelPicturesTest, ARefusedPictureGoesAgainWithoutUploading) {
    const QString clientId = attachPicture();
    finishUpload();
    // The refusal names the row by client_msg_id. The upload had finished by then, so the retry
    // needs just the frame again.
    answer(AnswerFrame::refused, Json{{"client_msg_id", clientId.toStdString()}, {"code", "rate_limited"}});
    ASSERT_TRUE(rowWithClientId(clientId)->failed);

    bloc->add(ChannelChatAttachmentRetried{clientId});
    drain();

    ASSERT_EQ(socket.sent.size(), 2u);
    EXPECT_EQ(socket.sent[1].clientMsgId, clientId);
    // An equal attachment in both frames shows that the stored keys are reused, and the single
    // entry in carried shows that nothing was uploaded twice.
    EXPECT_EQ(socket.sent[1].attachment, socket.sent[0].attachment);
    EXPECT_EQ(uploads.carried, std::vector<QString>{QStringLiteral("up1")});
    EXPECT_TRUE(rowWithClientId(clientId)->pending());
    ack(clientId, 4);
    EXPECT_EQ(rowWithClientId(clientId)->messageId, 4);
}

// Closing the channel abandons the pictures whose message never went out.
TEST_F(ChannelPicturesTest, ClosingTheChannelCancelsItsUnsentUploads) {
    // The first picture has its frame out but no acknowledgement yet. That is enough to spare it:
    // closing cancels up2 and leaves up1 alone.
    attachPicture(QStringLiteral("sent"));
    finishUpload();
    attachPicture(QStringLiteral("waiting"));
    bloc->close();
    drain();
    EXPECT_EQ(uploads.cancelled, std::vector<QString>{QStringLiteral("up2")});
}

}  // namespace
}  // namespace kavru::channel::test
