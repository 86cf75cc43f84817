/*
 * Checks how a stored message becomes a row for one viewer and how that row turns into the map its
 * views read. The tests go from a storage message through ThreadRow::ofMessage, or fill a row by
 * hand, then read it back through its fields, toVariant or toProto. Both ofMessage and toVariant
 * take the viewer's id, so one message gives different rows to different people.
 */
#include "shared/thread/thread_row.h"

#include "proto/chat.pb.h"

#include <gtest/gtest.h>

namespace kavru::thread {
namespace {

storage::Blob blobOf(const chat::v1::Attachment& a) {
    const std::string bytes = a.SerializeAsString();
    return storage::Blob(bytes.begin(), bytes.end());
}

storage::Message stored() {
    storage::Message m;
    m.id = "m1";
    m.conversationId = "c1";
    m.senderId = "alice";
    m.content = "hello";
    m.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    m.status = 1;
    return m;
}

TEST(ThreadRowTest, StoredRowBecomesRowWithOwnFlagAndReply) {
    auto m = stored();
    m.replyTo = QString("m0");
    m.quoteAuthorId = QString("bob");
    m.quoteText = QString("earlier");
    m.quoteKind = int64_t{3};
    m.quoteFileName = QString("a.pdf");

    const auto mineRow = ThreadRow::ofMessage(m, "alice");
    EXPECT_TRUE(mineRow.mine);
    ASSERT_TRUE(mineRow.reply);
    EXPECT_EQ(mineRow.reply->targetId, "m0");
    EXPECT_FALSE(mineRow.reply->mine);
    EXPECT_EQ(mineRow.reply->kind, ThreadAttachment::Kind::file);
    EXPECT_EQ(mineRow.reply->fileName, "a.pdf");

    // Read by bob, the same message flips both flags: alice sent it, but the quoted text is his.
    const auto theirs = ThreadRow::ofMessage(m, "bob");
    EXPECT_FALSE(theirs.mine);
    EXPECT_TRUE(theirs.reply->mine);
    EXPECT_TRUE(theirs.hasGutter());
    EXPECT_FALSE(mineRow == theirs);
}

TEST(ThreadRowTest, AttachmentIsReadOnlyFromParsingBytesOfReadableMessages) {
    chat::v1::Attachment a;
    a.set_kind(chat::v1::ATTACHMENT_KIND_IMAGE);
    a.set_filename("p.jpg");
    a.set_width(4000);
    a.set_key("secret-key");

    auto m = stored();
    m.attachment = blobOf(a);
    const auto row = ThreadRow::ofMessage(m, "alice");
    ASSERT_TRUE(row.attachment);
    EXPECT_TRUE(row.attachment->isPhoto());
    EXPECT_EQ(row.attachment->width, 4000u);
    // The descriptor goes back to the wire form unchanged.
    EXPECT_EQ(row.attachment->toProto().SerializeAsString(), a.SerializeAsString());
    // Views never see the key material.
    const auto view = row.toVariant("alice").value("attachment").toMap();
    EXPECT_EQ(view.value("filename").toString(), "p.jpg");
    EXPECT_FALSE(view.contains("key"));

    // The blob still holds valid bytes, so the unreadable flag alone keeps the attachment out.
    m.unreadable = true;
    EXPECT_FALSE(ThreadRow::ofMessage(m, "alice").attachment);

    m.unreadable = false;
    // Three 0xff bytes are an unfinished varint, so parsing fails and the row gets no attachment.
    m.attachment = storage::Blob{0xff, 0xff, 0xff};
    EXPECT_FALSE(ThreadRow::ofMessage(m, "alice").attachment);

    // Zero bytes parse as a valid protobuf message with default values, so a successful parse
    // can't rule this case out.
    m.attachment = storage::Blob{};
    EXPECT_FALSE(ThreadRow::ofMessage(m, "alice").attachment);
}

TEST(ThreadRowTest, UploadingOnlyForOwnQueuedAttachmentWithoutKey) {
    ThreadRow row;
    row.mine = true;
    row.status = 0;
    row.attachment = ThreadAttachment{};
    EXPECT_TRUE(row.uploading());
    row.attachment->storageKey = "k";
    EXPECT_FALSE(row.uploading());
    // The key is cleared again so that the last check depends on mine alone.
    row.attachment->storageKey.clear();
    row.mine = false;
    EXPECT_FALSE(row.uploading());
}

TEST(ThreadRowTest, VariantFormCarriesReactionsAndSystemFlag) {
    ThreadRow row;
    row.id = "n1";
    row.msgType = 100;
    // The first tally has no stored count, so 2 comes from its names and mine from alice being
    // among them; the second has no names and its count of 7 is used as given.
    row.reactions = {storage::ReactionTally{"👍", {"alice", "bob"}, std::nullopt, std::nullopt},
                     storage::ReactionTally{"❤️", {}, int64_t{7}, true}};
    const auto v = row.toVariant("alice");
    EXPECT_TRUE(v.value("system").toBool());
    const auto chips = v.value("reactions").toList();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].toMap().value("count").toLongLong(), 2);
    EXPECT_TRUE(chips[0].toMap().value("mine").toBool());
    EXPECT_EQ(chips[1].toMap().value("count").toLongLong(), 7);
    EXPECT_FALSE(v.value("reply").isValid());
}

}  // namespace
}  // namespace kavru::thread
