// Reply targets, quotes and the shortening of quoted texts.
#include "core/messages/mention_tokens.h"
#include "core/messages/replies.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

// Builds a readable row with status 2 and no attachment or reply columns; the tests add what they
// need.
storage::Message rowOf(QString id, QString sender, QString content) {
    storage::Message m;
    m.id = std::move(id);
    m.conversationId = "conv";
    m.senderId = std::move(sender);
    m.content = std::move(content);
    m.status = 2;
    return m;
}

TEST(QuoteCut, KeepsHundredGraphemesAndWholeMentionTokens) {
    // The three lengths put the limit of 100 before the end of the text, one place after it and
    // exactly at it.
    const QString letters150(150, QChar('a'));
    const QString letters99(99, QChar('b'));
    const QString letters100(100, QChar('c'));
    // Two opening characters, 27 for the id and one closing character make 30. Cutting a token
    // after 99 letters by plain count would leave just "<".
    const QString token = "<@" + QString(27, QChar('u')) + ">";  // 30 characters
    ASSERT_EQ(token.size(), 30);
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // One family more than the limit. The result must hold 100 whole families, although each takes
    // several UTF-16 units, so a cut by size() would end far too early.
    QString families;
    for (int i = 0; i < 101; ++i) families += family;
    QString hundredFamilies;
    for (int i = 0; i < 100; ++i) hundredFamilies += family;
    struct Case {
        const char* what;
        QString in;
        QString out;
    };
    // A token that starts before the limit is copied whole even when it overshoots: 99 letters
    // plus the 30-character token give 129 characters, and "tail" is dropped. After 100 letters no
    // token may start. "@everyone" and "<@ x>" are not tokens, so just their first character fits
    // as the hundredth.
    const Case cases[] = {
        {"150 letters give 100", letters150, QString(100, QChar('a'))},
        {"99 letters and a token keep the token", letters99 + token + "tail", letters99 + token},
        {"100 letters then a token stop before it", letters100 + token, letters100},
        {"a family emoji is one grapheme", families, hundredFamilies},
        {"role tokens are kept whole", letters99 + "<@&role-1>x", letters99 + "<@&role-1>"},
        {"@everyone is ordinary text", letters99 + "@everyone", letters99 + "@"},
        {"line breaks are copied", "a\nb", "a\nb"},
        {"empty stays empty", "", ""},
        {"a broken token is text", letters99 + "<@ x>", letters99 + "<"},
    };
    for (const auto& c : cases) EXPECT_EQ(messages::MessageQuote::cut(c.in), c.out) << c.what;
}

TEST(MessageTarget, RowIdsFromThisDeviceAndOthers) {
    const messages::MessageTarget qualified{"m1", QString("alice"), int64_t{2}};
    // The id stays bare when user and device match the sender of the message. If either differs,
    // or the local identity is unknown, sender and device are appended: device 3 sees
    // "m1:alice:2".
    EXPECT_EQ(qualified.rowIdOn(QString("alice"), 2), "m1");
    EXPECT_EQ(qualified.rowIdOn(QString("alice"), 3), "m1:alice:2");
    EXPECT_EQ(qualified.rowIdOn(std::nullopt, std::nullopt), "m1:alice:2");
    // A target without a sender has nothing to append, so its row id is the message id on
    // whichever device asks.
    EXPECT_EQ((messages::MessageTarget{"m1", std::nullopt, std::nullopt}).rowIdOn(QString("x"), 1), "m1");

    // The way back from a row id. The flag asks for a qualified target, and the local device comes
    // before the local user here, the reverse of rowIdOn.
    EXPECT_EQ(messages::MessageTarget::ofRowId("m1:bob:7", true, 1, QString("me")),
              (messages::MessageTarget{"m1", QString("bob"), int64_t{7}}));
    // Three parts with a device that is not a number are refused outright; they are not taken for
    // a bare id.
    EXPECT_EQ(messages::MessageTarget::ofRowId("m1:bob:x", true, 1, QString("me")), std::nullopt);
    // Two parts do not form a foreign row id, so the whole text counts as the id of an own message
    // and is completed with the local user and device.
    EXPECT_EQ(messages::MessageTarget::ofRowId("m1:bob", true, 1, QString("me")),
              (messages::MessageTarget{"m1:bob", QString("me"), int64_t{1}}));
    // An own message can be qualified only when the local device is known; without it there is no
    // target.
    EXPECT_EQ(messages::MessageTarget::ofRowId("m1", true, std::nullopt, QString("me")), std::nullopt);
    // With the flag off, colons have no meaning. The id is taken as it stands and no sender is
    // filled in.
    EXPECT_EQ(messages::MessageTarget::ofRowId("m1:bob:7", false, 1, QString("me")),
              (messages::MessageTarget{"m1:bob:7", std::nullopt, std::nullopt}));
}

TEST(MessageTarget, FromProtoChecksTheSenderWhenRequired) {
    chat::v1::Target t;
    t.set_messageid("m");
    t.set_senderuserid("u");
    // Device 0 counts as missing. That is fatal when a sender is required; otherwise the sender is
    // dropped as a pair, so the user "u" does not survive alone.
    t.set_senderdeviceid(0);
    EXPECT_EQ(messages::MessageTarget::fromProto(t, true), std::nullopt);
    EXPECT_EQ(messages::MessageTarget::fromProto(t, false), (messages::MessageTarget{"m", std::nullopt, std::nullopt}));
    t.set_senderdeviceid(4);
    EXPECT_EQ(messages::MessageTarget::fromProto(t, true), (messages::MessageTarget{"m", QString("u"), int64_t{4}}));
    // The message id is needed in both modes, so an empty one is refused even where the sender is
    // optional.
    t.set_messageid("");
    EXPECT_EQ(messages::MessageTarget::fromProto(t, false), std::nullopt);
    // The proto form carries the sender only when present.
    const auto bare = (messages::MessageTarget{"m", std::nullopt, std::nullopt}).toProto();
    // Comparing the serialised bytes shows that the sender fields were left unset. Reading them
    // through getters would not tell an unset field from one set to its default.
    EXPECT_EQ(bare.SerializeAsString(), std::string("\x0a\x01m", 3));
}

TEST(MessageQuote, OfStoredRows) {
    chat::v1::Attachment file;
    file.set_kind(chat::v1::ATTACHMENT_KIND_FILE);
    file.set_filename("report.pdf");
    chat::v1::Attachment image;
    image.set_kind(chat::v1::ATTACHMENT_KIND_IMAGE);
    image.set_filename("cat.png");
    // Produces the stored form of a descriptor, its serialised protobuf bytes, so that
    // MessageQuote::of has to parse it again.
    const auto blobOf = [](const chat::v1::Attachment& a) {
        const std::string b = a.SerializeAsString();
        return storage::Blob(b.begin(), b.end());
    };
    auto withFile = rowOf("m", "alice", "see");
    withFile.attachment = blobOf(file);
    auto withImage = rowOf("m", "alice", "");
    withImage.attachment = blobOf(image);
    // Copied from the file row, so a valid descriptor is still there. The quote must leave it out
    // because of the flag, yet keeps the text.
    auto unreadable = withFile;
    unreadable.unreadable = true;
    auto garbage = rowOf("m", "alice", "x");
    // A lone 0xff is an unfinished varint, so protobuf parsing fails. The quote is then built as
    // if there were no attachment.
    garbage.attachment = storage::Blob{0xff};
    struct Case {
        const char* what;
        storage::Message row;
        messages::MessageQuote quote;
    };
    // The expected quote lists author, text, attachment kind, file name and the deleted flag. The
    // name is kept for files but left empty for images.
    const Case cases[] = {
        {"file keeps its name", withFile, {"alice", "see", chat::v1::ATTACHMENT_KIND_FILE, "report.pdf", false}},
        {"image drops its name", withImage, {"alice", "", chat::v1::ATTACHMENT_KIND_IMAGE, "", false}},
        {"unreadable row has no attachment",
         unreadable,
         {"alice", "see", chat::v1::ATTACHMENT_KIND_UNSPECIFIED, "", false}},
        {"broken descriptor is no attachment",
         garbage,
         {"alice", "x", chat::v1::ATTACHMENT_KIND_UNSPECIFIED, "", false}},
    };
    for (const auto& c : cases) EXPECT_EQ(messages::MessageQuote::of(c.row), c.quote) << c.what;
}

TEST(StoredReply, ReadsAndWritesTheReplyColumns) {
    auto row = rowOf("r", "bob", "answer");
    EXPECT_EQ(messages::StoredReply::ofRow(row), std::nullopt);
    // A target id alone is not enough: ofRow needs the quote's author as well before it reports a
    // reply.
    row.replyTo = QString("m");
    EXPECT_EQ(messages::StoredReply::ofRow(row), std::nullopt) << "no quote author: no reply";
    row.quoteAuthorId = QString("alice");
    // A kind that the reader does not know becomes unspecified and does not cost the reply. The
    // text column, still unset, reads as an empty string.
    row.quoteKind = 7;
    EXPECT_EQ(messages::StoredReply::ofRow(row),
              (messages::StoredReply{"m", {"alice", "", chat::v1::ATTACHMENT_KIND_UNSPECIFIED, "", false}}));
    row.quoteText = QString("hi");
    row.quoteKind = 3;
    row.quoteFileName = QString("f.txt");
    EXPECT_EQ(messages::StoredReply::ofRow(row),
              (messages::StoredReply{"m", {"alice", "hi", chat::v1::ATTACHMENT_KIND_FILE, "f.txt", false}}));
    // The text, kind and file name columns are still filled at this point. The deleted flag
    // overrides them, and the quote is built from its author alone.
    row.quoteDeleted = true;
    EXPECT_EQ(messages::StoredReply::ofRow(row),
              (messages::StoredReply{"m", messages::MessageQuote::deletedBy("alice")}));

    const messages::StoredReply reply{"m", {"alice", "hi", chat::v1::ATTACHMENT_KIND_VIDEO, "", false}};
    const auto values = messages::withReply(storage::MessagesCompanion::insert("r", "conv", "bob", "x", 0, 0), reply);
    // The outer optional says whether the column is written, the inner one whether the value is
    // null. A plain QString comparison could not tell these cases apart.
    EXPECT_EQ(values.replyTo, std::optional<std::optional<QString>>(QString("m")));
    EXPECT_EQ(values.quoteKind, std::optional<std::optional<int64_t>>(int64_t{2}));
    EXPECT_EQ(values.quoteDeleted, std::optional<bool>(false));
    // Without a reply the columns are left out of the insert altogether, not written as null.
    const auto untouched =
        messages::withReply(storage::MessagesCompanion::insert("r", "conv", "bob", "x", 0, 0), std::nullopt);
    EXPECT_FALSE(untouched.replyTo.has_value());
}

TEST(MessageReply, BuiltFromRowsAndPayloads) {
    // The row id says that this message came from carol's device 3, while the local side is "me"
    // on device 1. The target must be taken from the id, not from the local identity.
    const auto row = rowOf("m1:carol:3", "carol", "hello");
    const auto reply = messages::MessageReply::to(row, true, 1, QString("me"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->target, (messages::MessageTarget{"m1", QString("carol"), int64_t{3}}));
    // Resolving the target on the same local device leads back to the row it was built from, so
    // the stored reply can find its message.
    EXPECT_EQ(reply->storedOn(QString("me"), 1).rowId, "m1:carol:3");

    chat::v1::DecryptedContent content;
    *content.mutable_reply() = reply->toProto();
    EXPECT_EQ(messages::MessageReply::fromContent(content, true), reply);
    // Breaking just the target makes the whole reply unreadable when a sender is required; no
    // reply with an unusable target is returned.
    content.mutable_reply()->mutable_target()->set_senderdeviceid(0);
    EXPECT_EQ(messages::MessageReply::fromContent(content, true), std::nullopt);
    EXPECT_EQ(messages::MessageReply::fromContent(chat::v1::DecryptedContent(), false), std::nullopt);
}

TEST(MentionTokens, WholeWordEveryoneAndOwnTokens) {
    // The identity holds the user's own id and a list of role ids; the two are matched by
    // different token forms, "<@u1>" and "<@&r1>".
    const MentionIdentity me{"u1", {"r1"}};
    struct Case {
        const char* text;
        bool mentions;
    };
    // "@everyone" must end at a word boundary: "!" ends it, while a further letter or an
    // underscore makes it another word. Tokens need the exact id, the closing bracket and no blank
    // after "<@".
    const Case cases[] = {
        {"hi @everyone", true}, {"@everyone!", true},   {"@everyones", false}, {"x <@u1> y", true},
        {"<@u2>", false},       {"<@&r1>", true},       {"<@&r2>", false},     {"<@u1", false},
        {"<@ u1>", false},      {"@everyone_x", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tokensMentionMe(c.text, me), c.mentions) << c.text;
}

}  // namespace
}  // namespace kavru::sync
