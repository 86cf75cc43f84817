// What the screens ask of a channel's rows and ready state.
#include "features/channel/channel_chat_state.h"
#include "features/channel/channel_texts.h"

#include <gtest/gtest.h>

namespace kavru::channel {
namespace {

// A confirmed message of "me" with a text and nothing else, which the tests below change one
// property at a time.
ChannelChatRow ownRowForPredicates() {
    ChannelChatRow row;
    row.messageId = 5;
    row.senderId = QStringLiteral("me");
    row.text = QStringLiteral("hello");
    return row;
}

// An explicit sending mark decides first, in both directions: a row with id 4 marked as sending is
// pending, and one without an id marked as not sending is not. Without a mark, a row is pending if
// it has no id, has not failed and is not a private answer.
TEST(ChannelChatRowTest, PendingFollowsTheIdTheFailureAndTheExplicitMark) {
    struct Case {
        const char* name;
        std::optional<int64_t> id;
        bool failed;
        bool privateAnswer;
        std::optional<bool> sending;
        bool pending;
    } cases[] = {
        {"waiting for its id", std::nullopt, false, false, std::nullopt, true},
        {"confirmed", 4, false, false, std::nullopt, false},
        {"failed", std::nullopt, true, false, std::nullopt, false},
        {"a private answer", std::nullopt, false, true, std::nullopt, false},
        {"marked sending", 4, false, false, true, true},
        {"marked not sending", std::nullopt, false, false, false, false},
    };
    for (const Case& c : cases) {
        ChannelChatRow row;
        row.messageId = c.id;
        row.failed = c.failed;
        row.privateAnswer = c.privateAnswer;
        row.sending = c.sending;
        EXPECT_EQ(row.pending(), c.pending) << c.name;
    }
}

// Each property that deletion should drop is set first, so an empty result proves it was removed.
// The kind is set too and has to survive.
TEST(ChannelChatRowTest, ADeletedRowKeepsOnlyWhoWhenAndWhat) {
    ChannelChatRow row = ownRowForPredicates();
    row.clientId = QStringLiteral("c-1");
    row.sentAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    row.kind = ChannelMessageKind::botAdded;
    // Even a default descriptor makes the optional hold a value, which is enough to see it
    // disappear.
    row.attachment = ChannelAttachmentDescriptor{};
    row.replyTo = ChannelQuote{};
    row.reactions = {ChannelReaction{QStringLiteral("👍"), 2, true}};
    row.forwarded = true;
    row.usedBy = QStringLiteral("u");
    row.editedAt = row.sentAt;

    const ChannelChatRow gone = row.asDeleted(storage::MessageDeletedBy::moderator);
    EXPECT_EQ(gone.messageId, row.messageId);
    EXPECT_EQ(gone.clientId, row.clientId);
    EXPECT_EQ(gone.senderId, row.senderId);
    EXPECT_EQ(gone.sentAt, row.sentAt);
    EXPECT_EQ(gone.kind, row.kind);
    EXPECT_EQ(gone.deletedBy, storage::MessageDeletedBy::moderator);
    EXPECT_TRUE(gone.text.isEmpty());
    EXPECT_TRUE(gone.reactions.empty());
    EXPECT_FALSE(gone.attachment || gone.replyTo || gone.editedAt || gone.usedBy || gone.forwarded);
}

TEST(ChannelChatRowTest, AReplyQuotesTheRowAndTheSharedViewsDrawTheQuote) {
    ChannelChatRow row = ownRowForPredicates();
    row.attachment = ChannelAttachmentDescriptor{};
    row.attachment->filename = QStringLiteral("plan.pdf");
    // The attachment's kind is not set here and the quote calls it "file", the kind used when
    // nothing more exact is given.
    const ChannelQuote quote = channelQuoteOf(row);
    EXPECT_EQ(quote.id, 5);
    EXPECT_EQ(quote.kind, QStringLiteral("file"));
    EXPECT_EQ(quote.filename, QStringLiteral("plan.pdf"));

    // A deleted quote loses its kind and its words even though the source still has "image" and
    // "q". A "text" quote has no attachment to draw and so also gets the unspecified kind.
    struct Case {
        const char* kind;
        bool deleted;
        chat::v1::AttachmentKind drawn;
        const char* text;
    } cases[] = {
        {"image", false, chat::v1::ATTACHMENT_KIND_IMAGE, "q"},
        {"video", false, chat::v1::ATTACHMENT_KIND_VIDEO, "q"},
        {"file", false, chat::v1::ATTACHMENT_KIND_FILE, "q"},
        {"text", false, chat::v1::ATTACHMENT_KIND_UNSPECIFIED, "q"},
        {"image", true, chat::v1::ATTACHMENT_KIND_UNSPECIFIED, ""},
    };
    for (const Case& c : cases) {
        const ChannelQuote from{
            7,        QStringLiteral("peer"), QStringLiteral("q"), QString::fromLatin1(c.kind), QStringLiteral("f"),
            c.deleted};
        const messages::MessageQuote drawn = messageQuoteOf(from);
        EXPECT_EQ(drawn.kind, c.drawn) << c.kind;
        EXPECT_EQ(drawn.deleted, c.deleted) << c.kind;
        EXPECT_EQ(drawn.text, QString::fromLatin1(c.text)) << c.kind;
        EXPECT_EQ(drawn.authorUserId, QStringLiteral("peer")) << c.kind;
    }
}

TEST(ChannelChatRowTest, TwentyDistinctEmojiLeaveRoomOnlyForThoseAlreadyThere) {
    ChannelChatRow row;
    // Nineteen different emoji, e0 to e18, leave one place. Once e19 takes it the row has twenty:
    // "new" is refused, but e19 is still accepted because it adds no further emoji.
    for (int i = 0; i < 19; ++i) row.reactions.push_back(ChannelReaction{QStringLiteral("e%1").arg(i), 1, false});
    EXPECT_TRUE(row.hasRoomFor(QStringLiteral("new")));
    row.reactions.push_back(ChannelReaction{QStringLiteral("e19"), 1, false});
    EXPECT_FALSE(row.hasRoomFor(QStringLiteral("new")));
    EXPECT_TRUE(row.hasRoomFor(QStringLiteral("e19")));
}

TEST(ChannelChatRowTest, AnEditMayEmptyACaptionButNotAText) {
    ChannelChatRow text = ownRowForPredicates();
    ChannelChatRow file = ownRowForPredicates();
    file.attachment = ChannelAttachmentDescriptor{};
    // Words made of spaces alone count as empty, which a plain text may not become. A row with an
    // attachment still has something to show and takes an empty caption.
    EXPECT_FALSE(text.takesWords(QStringLiteral("  ")));
    EXPECT_TRUE(text.takesWords(QStringLiteral(" new ")));
    EXPECT_TRUE(file.takesWords(QString()));
}

// Managing the channel widens deleting but not editing: a moderator may delete someone else's
// message or a bot notice, yet edit neither. Forwarded, unreadable, empty and private rows of
// one's own can be deleted but not edited. A row without a message id or already deleted allows
// neither, even for a moderator.
TEST(ChannelChatReadyTest, EditingAndDeletingFollowAuthorshipAndTheRowsKind) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(ChannelChatRow&);
        bool canManage;
        bool canEdit;
        bool canDelete;
    } cases[] = {
        {"own message", [](ChannelChatRow&) {}, false, true, true},
        {"someone else's", [](ChannelChatRow& r) { r.senderId = QStringLiteral("peer"); }, false, false, false},
        {"someone else's, as a moderator", [](ChannelChatRow& r) { r.senderId = QStringLiteral("peer"); }, true, false,
         true},
        {"a bot notice, as a moderator",
         [](ChannelChatRow& r) {
             r.senderId = QStringLiteral("bot");
             r.kind = ChannelMessageKind::botAdded;
         },
         true, false, true},
        {"forwarded", [](ChannelChatRow& r) { r.forwarded = true; }, false, false, true},
        {"unreadable", [](ChannelChatRow& r) { r.unreadable = true; }, false, false, true},
        {"empty text", [](ChannelChatRow& r) { r.text.clear(); }, false, false, true},
        {"pending", [](ChannelChatRow& r) { r.messageId.reset(); }, true, false, false},
        {"deleted", [](ChannelChatRow& r) { r.deletedBy = storage::MessageDeletedBy::author; }, true, false, false},
        {"a private answer", [](ChannelChatRow& r) { r.privateAnswer = true; }, false, false, true},
    };
    for (const Case& c : cases) {
        ChannelChatReady ready;
        ready.selfUserId = QStringLiteral("me");
        ready.canManage = c.canManage;
        // Each case starts from a new row, so changes do not add up.
        ChannelChatRow row = ownRowForPredicates();
        c.change(row);
        EXPECT_EQ(ready.canEdit(row), c.canEdit) << c.name;
        EXPECT_EQ(ready.canDelete(row), c.canDelete) << c.name;
    }
}

// The two failure fields exclude each other: setting one clears the other, so the latest failure
// is the one shown. Each call answers a new state and leaves the one it was called on as it was,
// which lets the test compare the steps.
TEST(ChannelChatReadyTest, OneFailureShowsAtATime) {
    const auto upload = media::AttachmentTransferFailure::of(media::AttachmentProblem::stagingFull);
    const FailureText text = FailureText::of(kSomethingWrongText);
    ChannelChatReady ready;

    const ChannelChatReady withError = ready.withError(text);
    const ChannelChatReady thenUpload = withError.withUploadFailure(upload);
    EXPECT_FALSE(thenUpload.error);
    EXPECT_TRUE(thenUpload.uploadFailure);

    const ChannelChatReady thenError = thenUpload.withError(text);
    EXPECT_TRUE(thenError.error);
    EXPECT_FALSE(thenError.uploadFailure);

    // Setting the upload failure has already dropped the error, so withoutFailures() is tried here
    // on a state holding an upload failure.
    const ChannelChatReady cleared = thenError.withUploadFailure(upload).withoutFailures();
    EXPECT_FALSE(cleared.error || cleared.uploadFailure);
}

}  // namespace
}  // namespace kavru::channel
