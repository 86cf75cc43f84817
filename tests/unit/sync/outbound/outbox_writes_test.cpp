// The outbox's write steps inside the sealing transaction.
#include "core/messages/message_status.h"
#include "core/sync/outbound/outbox_writes.h"
#include "tests/support/sync_db.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

// Fills the fields the tests share. Reply, addressees, attachment and the row-already-inserted
// flag keep their defaults until a test sets them. Byte 255 can't occur in UTF-8, so a payload
// handled as text would not survive.
OutboxSendRequest request(const char* id, messages::MessageScope scope) {
    OutboxSendRequest r;
    r.messageId = id;
    r.scope = std::move(scope);
    r.ownUserId = "me";
    r.body = "hello";
    r.payload = Bytes{255, 1};
    return r;
}

TEST(OutboxWrites, CreationTimeSortsAfterTheThread) {
    test::MemoryDb db;
    db.addDirect("d1", "bob");
    // An empty thread leaves the clock's time as it is. Once a message at 5000 exists, a clock at
    // 4000 yields 5001, and a clock at 6000 is already later and is kept.
    EXPECT_EQ(createdAtFor(db.c(), "d1", 4000), 4000);
    db.addMessage("m0", "d1", "bob", "x", 5000);
    EXPECT_EQ(createdAtFor(db.c(), "d1", 4000), 5001);
    EXPECT_EQ(createdAtFor(db.c(), "d1", 6000), 6000);
}

TEST(OutboxWrites, DirectSendStoresRowConversationAndWire) {
    test::MemoryDb db;
    db.addDirect("d1", "bob");
    auto r = request("m1", messages::MessageScope{messages::MessageScopeKind::direct, "d1", {"bob"}});
    r.addressedTo = {"bob"};
    r.reply = messages::StoredReply{
        "m0", messages::MessageQuote{"bob", "q", chat::v1::ATTACHMENT_KIND_UNSPECIFIED, "", false}};
    const std::vector<WireRecipient> recipients = {
        {"bob", 1, "QQ==", 10}, {"bob", 2, "Qg==", 11}, {"bob", 3, "Qw==", 10}, {"me", 9, "RA==", 11}};
    writeDirectSend(db.c(), r, recipients, 7000);
    const auto row = db.message("m1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, messages::MessageStatus::sending);
    // The thread row keeps type 0 although the recipients use 10 and 11; those types belong to
    // single devices and live in the stored wire.
    EXPECT_EQ(row->msgType, 0);
    EXPECT_EQ(row->replyTo, QString("m0"));
    EXPECT_EQ(db.c().scalarInt("SELECT last_message_at FROM conversations WHERE id = 'd1'"), 7) << "stored in seconds";
    // Direct sends list one id per device, so bob's three devices give three entries.
    EXPECT_EQ(db.c().scalarText("SELECT recipient_ids FROM outbox WHERE id = 'm1'"),
              QString(R"(["bob","bob","bob","me"])"));
    // The optional tells a missing outbox row from one that was read, and the check below stops
    // the test before an empty value is decoded.
    std::optional<storage::Blob> wire;
    db.c().select("SELECT ciphertext FROM outbox WHERE id = 'm1'", {},
                  [&](const storage::Statement& s) { wire = s.blob(0); });
    ASSERT_TRUE(wire);
    const auto direct = std::get<DirectWire>(decodeStoredWire(*wire));
    EXPECT_EQ(direct.recipients.size(), 4u);
    EXPECT_EQ(direct.payload, r.payload);
    EXPECT_EQ(direct.addressedTo, QStringList{"bob"});
}

TEST(OutboxWrites, SenderKeySendsListEachUserOnceAndAttachmentRowsAreUpdated) {
    test::MemoryDb db;
    db.addGroup("g1", R"(["me","a","b"])");
    auto r = request("m1", messages::MessageScope{messages::MessageScopeKind::group, "g1", {"me", "a", "b"}});
    // Two targets for "a" become one id in recipient_ids, unlike a direct send, and the new thread
    // row takes type 12.
    writeSenderKeySend(db.c(), r, "Y3Q=", "aA==", {{"a", 1, {}}, {"a", 2, {}}, {"b", 1, QString("aG8=")}}, 8000);
    EXPECT_EQ(db.message("m1")->msgType, 12);
    EXPECT_EQ(db.c().scalarText("SELECT recipient_ids FROM outbox WHERE id = 'm1'"), QString(R"(["a","b"])"));
    EXPECT_EQ(db.c().scalarInt("SELECT last_message_at FROM conversations WHERE id = 'g1'"), 8) << "stored in seconds";

    // An attachment message shown before its upload: only attachment and time change.
    db.addMessage("att", "g1", "me", "caption", 100, messages::MessageStatus::sending, 0);
    auto a = request("att", messages::MessageScope{messages::MessageScopeKind::group, "g1", {"me", "a"}});
    // With this flag set, the existing row is updated instead of inserted. Its caption and type 0
    // stay, so the new body is dropped and type 12 isn't applied, while the creation time moves
    // from 100 to 9000.
    a.rowAlreadyInserted = true;
    a.attachment = Bytes{1, 2};
    a.body = "ignored";
    writeSenderKeySend(db.c(), a, "Y3Q=", "aA==", {{"a", 1, {}}}, 9000);
    const auto att = db.message("att");
    EXPECT_EQ(att->content, "caption");
    EXPECT_EQ(att->msgType, 0);
    EXPECT_EQ(att->attachment, (storage::Blob{1, 2}));
    EXPECT_EQ(storage::toEpochMs(att->createdAt), 9000);

    SenderKeyWire change;
    change.ciphertext = "x";
    change.keyHandOut = "y";
    change.targets = {{"a", 1, {}}, {"a", 2, {}}};
    change.change = true;
    // The change gets an outbox row with distinct user ids, like other sender-key sends, but
    // leaves the messages alone.
    writeChangeRow(db.c(), "chg-1", "g1", change);
    EXPECT_EQ(db.c().scalarText("SELECT recipient_ids FROM outbox WHERE id = 'chg-1'"), QString(R"(["a"])"));
    EXPECT_FALSE(db.message("chg-1")) << "a change message adds no row to the thread";
}

}  // namespace
}  // namespace kavru::sync
