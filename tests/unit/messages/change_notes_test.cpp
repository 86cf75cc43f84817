// Change notes over the database: held changes, last writer wins, quotes,
// unread correction and file removal after commit.
#include "core/messages/change_notes.h"
#include "core/storage/queries.h"
#include "tests/support/sync_db.h"

#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class RecordingMedia : public messages::MediaFileRemover {
public:
    QCoro::Task<void> removeFile(QString storageKey, MediaOwner owner) override {
        removed.push_back({storageKey, owner});
        co_return;
    }
    std::vector<std::pair<QString, MediaOwner>> removed;
};

class ChangeStoreTest : public kavru::test::LoopTest {
protected:
    ChangeStoreTest()
        : notes([this](QString id) -> QCoro::Task<std::optional<storage::Message>> { co_return db.message(id); }, media,
                clock) {}

    static chat::v1::DecryptedContent edit(const char* target, const char* body) {
        return messages::contentOf(messages::EditNote{{target, std::nullopt, std::nullopt}, body});
    }
    static chat::v1::DecryptedContent del(const char* target) {
        return messages::contentOf(messages::DeleteNote{{target, std::nullopt, std::nullopt}});
    }
    static chat::v1::DecryptedContent react(const char* target, const QString& emoji, bool on) {
        return messages::contentOf(messages::ReactNote{{target, std::nullopt, std::nullopt}, emoji, on});
    }
    bool take(const chat::v1::DecryptedContent& c, const char* sender, const char* noteId, int64_t t,
              const char* scope = "c1") {
        return notes.take(db.c(), c, sender, noteId, scope, false, std::nullopt, QString("me"), t, deleted).has_value();
    }
    int64_t heldCount() { return *db.c().scalarInt("SELECT COUNT(*) FROM held_changes"); }

    test::MemoryDb db;
    RecordingMedia media;
    messages::ChangeNotes notes;
    messages::DeletedFiles deleted;  // what the test's transaction noted
};

TEST_F(ChangeStoreTest, EditThenDeleteHeldBeforeTheMessageApplyInServerTimeOrder) {
    db.addDirect("c1", "bob", 1);
    EXPECT_FALSE(take(del("m1"), "bob", "n2", 200));
    EXPECT_FALSE(take(edit("m1", "changed"), "bob", "n1", 100));
    EXPECT_FALSE(take(edit("m1", "changed"), "bob", "n1", 100)) << "delivered twice, held once";
    EXPECT_EQ(heldCount(), 2);
    db.addMessage("m1", "c1", "bob", "hello");
    EXPECT_TRUE(notes.applyHeld(db.c(), "c1", "m1", deleted));
    EXPECT_EQ(db.message("m1")->deletedBy, storage::MessageDeletedBy::author);
    EXPECT_EQ(heldCount(), 0);
}

TEST_F(ChangeStoreTest, HeldChangesAreStampedByTheClockTheSweepReads) {
    db.addDirect("c1", "bob", 1);
    clock.setNow(1'000'000'000'000);
    EXPECT_FALSE(take(edit("m1", "changed"), "bob", "n1", 100));
    EXPECT_EQ(*db.c().scalarInt("SELECT held_at FROM held_changes"), 1'000'000'000'000);
    storage::q::sweepSavedState(db.c(), clock.nowMs() + 29LL * 86'400'000);
    EXPECT_EQ(heldCount(), 1) << "kept for 30 days";
    storage::q::sweepSavedState(db.c(), clock.nowMs() + 31LL * 86'400'000);
    EXPECT_EQ(heldCount(), 0);
}

TEST_F(ChangeStoreTest, HeldDeleteFromAStrangerIsRefusedAndDropped) {
    db.addGroup("c1", R"(["me","bob","eve"])", "me");
    db.addMessage("r1", "c1", "me", "reply");
    db.c().execute("UPDATE messages SET reply_to = 'm1', quote_author_id = 'bob', quote_text = 'hi' WHERE id = 'r1'");
    EXPECT_FALSE(take(del("m1"), "eve", "n1", 100));
    EXPECT_FALSE(db.message("r1")->quoteDeleted) << "eve neither wrote it nor moderates";
    db.addMessage("m1", "c1", "bob", "hi there");
    EXPECT_FALSE(notes.applyHeld(db.c(), "c1", "m1", deleted));
    EXPECT_FALSE(db.message("m1")->deletedBy);
    EXPECT_EQ(heldCount(), 0);
    EXPECT_EQ(db.message("r1")->quoteText, QString("hi there")) << "the reply takes the real quote";
}

// What an arrival answers (whether the row stands deleted) and does to the
// replies, with and without held changes and replies.
TEST_F(ChangeStoreTest, ArrivalAnswersWhetherTheRowStandsDeletedAndKeepsRepliesInStep) {
    struct Case {
        const char* name;
        bool storedDeleted;  // the row arrives already marked deleted
        bool heldDelete;     // the author's delete waits for it
        bool reply;          // a row of the scope replies to it
        bool answer;
        const char* replyQuote;  // the reply's quote text afterwards
    };
    const Case cases[] = {
        {"plain", false, false, false, false, nullptr},
        {"plain, replied to", false, false, true, false, "arrived"},
        {"stored deleted", true, false, false, true, nullptr},
        {"stored deleted, replied to", true, false, true, true, ""},
        {"held delete", false, true, false, true, nullptr},
        {"held delete, replied to", false, true, true, true, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        test::MemoryDb d;
        messages::ChangeNotes n(
            [&d](QString id) -> QCoro::Task<std::optional<storage::Message>> { co_return d.message(id); }, media,
            clock);
        d.addDirect("c1", "bob");
        if (k.reply) {
            d.addMessage("r1", "c1", "me", "reply");
            d.c().execute(
                "UPDATE messages SET reply_to = 'm1', quote_author_id = 'bob', quote_text = 'sent' WHERE id = 'r1'");
        }
        if (k.heldDelete) {
            EXPECT_FALSE(n.take(d.c(), del("m1"), "bob", "n1", "c1", false, std::nullopt, QString("me"), 10, deleted)
                             .has_value());
        }
        d.addMessage("m1", "c1", "bob", "arrived");
        if (k.storedDeleted) d.c().execute("UPDATE messages SET content = '', deleted_by = 'author' WHERE id = 'm1'");
        EXPECT_EQ(n.applyHeld(d.c(), "c1", "m1", deleted), k.answer);
        if (k.replyQuote) {
            EXPECT_EQ(d.message("r1")->quoteText, QString(k.replyQuote));
        }
        if (k.reply) {
            EXPECT_EQ(d.message("r1")->quoteDeleted, k.answer);
        }
    }
    EXPECT_FALSE(notes.applyHeld(db.c(), "c1", "absent", deleted)) << "no row: nothing stands deleted";
}

TEST_F(ChangeStoreTest, LastWriterWinsForEditsAndReactions) {
    db.addDirect("c1", "bob");
    db.addMessage("m1", "c1", "bob", "hello");
    EXPECT_TRUE(take(edit("m1", "one"), "bob", "n1", 100));
    EXPECT_FALSE(take(edit("m1", "two"), "bob", "n2", 100)) << "same time loses";
    EXPECT_EQ(db.message("m1")->content, "one");
    EXPECT_FALSE(take(edit("m1", "x"), "me", "n3", 300)) << "only the author edits";

    EXPECT_TRUE(take(react("m1", "A", false), "me", "r1", 200));
    EXPECT_FALSE(take(react("m1", "A", true), "me", "r2", 150)) << "an older add after a withdrawal";
    EXPECT_TRUE(take(react("m1", "A", true), "me", "r3", 250));
    EXPECT_EQ(messages::ChangeNotes::reactionStamp(db.c(), "m1", "me", "A"), 250);
    EXPECT_EQ(messages::ChangeNotes::standingEmojis(db.c(), "m1"), QSet<QString>{"A"});
}

TEST_F(ChangeStoreTest, TwentyDistinctEmojisPerMessage) {
    db.addGroup("c1", R"(["me","bob"])");
    db.addMessage("m1", "c1", "bob", "hello");
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(take(react("m1", QString(QChar('a' + i)), true), "bob", qPrintable(QString("n%1").arg(i)), 10 + i));
    EXPECT_FALSE(take(react("m1", "z", true), "bob", "n20", 100)) << "a 21st emoji";
    EXPECT_FALSE(messages::ChangeNotes::hasRoomFor(db.c(), "m1", "z"));
    EXPECT_TRUE(take(react("m1", "a", true), "me", "n21", 100)) << "joining a present emoji";
}

TEST_F(ChangeStoreTest, ModeratorDeletesInAGroupButNotAPeerInADirect) {
    db.addGroup("g1", R"(["me","bob","adm"])", "adm");
    db.addDirect("d1", "bob");
    db.addMessage("gm", "g1", "bob", "x");
    db.addMessage("dm", "d1", "me", "y");
    EXPECT_TRUE(take(del("gm"), "adm", "n1", 10, "g1"));
    EXPECT_EQ(db.message("gm")->deletedBy, storage::MessageDeletedBy::moderator);
    EXPECT_FALSE(take(del("dm"), "bob", "n2", 10, "d1"));
    EXPECT_FALSE(db.message("dm")->deletedBy);
    EXPECT_FALSE(take(del("dm"), "me", "n3", 10, "g1")) << "a change aimed at another scope";
}

TEST_F(ChangeStoreTest, DeletingAnUnreadMessageLowersTheCount) {
    db.addDirect("c1", "bob", 2);
    db.addMessage("old", "c1", "bob", "a");
    db.addMessage("new1", "c1", "bob", "b");
    db.addMessage("new2", "c1", "bob", "c");
    EXPECT_TRUE(take(del("old"), "bob", "n1", 10)) << "older than the unread ones";
    EXPECT_EQ(db.c().scalarInt("SELECT unread_count FROM conversations WHERE id = 'c1'"), 2);
    EXPECT_TRUE(take(del("new1"), "bob", "n2", 10));
    EXPECT_EQ(db.c().scalarInt("SELECT unread_count FROM conversations WHERE id = 'c1'"), 1);
}

TEST_F(ChangeStoreTest, SecretChannelUnreadAndMentionCorrection) {
    db.addSecretChannel("s1", "srv", QString("me,bob"));
    db.c().execute("INSERT INTO secret_channel_unread (channel_id, unread_count, mention_count) VALUES ('s1', 1, 1)");
    db.addMessage("m1:bob:1", "s1", "bob", "hey <@me>", 1000, 2, 12);
    const auto c = messages::contentOf(messages::DeleteNote{{"m1", QString("bob"), int64_t{1}}});
    EXPECT_TRUE(notes.take(db.c(), c, "bob", "n1:bob:1", "s1", true, 5, QString("me"), 10, deleted).has_value());
    EXPECT_EQ(db.c().scalarInt("SELECT COUNT(*) FROM secret_channel_unread"), 0);
}

TEST_F(ChangeStoreTest, QuotesFollowEditsDeletesAndLateArrivals) {
    db.addDirect("c1", "bob");
    db.addDirect("c2", "eve");
    db.addMessage("r-here", "c1", "me", "reply");
    db.addMessage("r-elsewhere", "c2", "me", "reply");
    db.c().execute("UPDATE messages SET reply_to = 'm1', quote_author_id = 'bob', quote_text = 'sent text'");
    db.addMessage("m1", "c1", "bob", "real text");
    notes.applyHeld(db.c(), "c1", "m1", deleted);
    EXPECT_EQ(db.message("r-here")->quoteText, QString("real text"));
    EXPECT_FALSE(db.message("r-elsewhere")->replyTo) << "detached from another conversation";

    EXPECT_TRUE(take(edit("m1", "edited"), "bob", "n1", 10));
    EXPECT_EQ(db.message("r-here")->quoteText, QString("edited"));
    EXPECT_TRUE(take(del("m1"), "bob", "n2", 20));
    const auto r = db.message("r-here");
    EXPECT_TRUE(r->quoteDeleted);
    EXPECT_EQ(r->quoteAuthorId, QString("bob"));
    EXPECT_EQ(r->quoteText, QString(""));

    // A reply to a missing message whose author already deleted it.
    EXPECT_FALSE(take(del("gone"), "bob", "n3", 30));
    const messages::StoredReply received{"gone", {"bob", "text", chat::v1::ATTACHMENT_KIND_UNSPECIFIED, "", false}};
    EXPECT_EQ(notes.withCurrentQuote(db.c(), received, "c1"),
              (messages::StoredReply{"gone", messages::MessageQuote::deletedBy("bob")}));
    const messages::StoredReply other{"missing", {"bob", "text", chat::v1::ATTACHMENT_KIND_UNSPECIFIED, "", false}};
    EXPECT_EQ(notes.withCurrentQuote(db.c(), other, "c1"), other);
    const messages::StoredReply crossScope{"r-elsewhere",
                                           {"me", "x", chat::v1::ATTACHMENT_KIND_UNSPECIFIED, "", false}};
    EXPECT_EQ(notes.withCurrentQuote(db.c(), crossScope, "c1"), std::nullopt);
}

TEST_F(ChangeStoreTest, FilesOfDeletedMessagesGoOnlyAfterCommitAndOnlyWhenStillDeleted) {
    db.addDirect("c1", "bob");
    chat::v1::Attachment a;
    a.set_storagekey("blob-1");
    a.set_thumbstoragekey("thumb-1");
    const std::string bytes = a.SerializeAsString();
    for (const char* id : {"m1", "m2"}) {
        db.addMessage(id, "c1", "bob", "photo");
        db.c().execute("UPDATE messages SET attachment = ? WHERE id = ?",
                       {storage::Blob(bytes.begin(), bytes.end()), QString(id)});
    }
    EXPECT_TRUE(take(del("m1"), "bob", "n1", 10));
    // m2's delete is rolled back with its transaction.
    try {
        db.c().transaction([&](storage::Conn& c) {
            notes.take(c, del("m2"), "bob", "n2", "c1", false, std::nullopt, QString("me"), 10, deleted);
            throw std::runtime_error("rolled back");
        });
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(deleted.size(), 2u);
    EXPECT_TRUE(media.removed.empty()) << "nothing goes before the removal after commit";
    runTask(notes.removeFilesOfDeleted(std::move(deleted)));
    ASSERT_EQ(media.removed.size(), 2u);
    EXPECT_EQ(media.removed[0].first, "blob-1");
    EXPECT_EQ(media.removed[1].first, "thumb-1");
    EXPECT_EQ(media.removed[0].second, (MediaOwner{"dm", "c1", "m1"}));
    // Another transaction's removal has only what that one noted.
    runTask(notes.removeFilesOfDeleted(messages::DeletedFiles{}));
    EXPECT_EQ(media.removed.size(), 2u);
}

TEST_F(ChangeStoreTest, OwnChangesAndSystemRows) {
    db.addDirect("c1", "bob");
    const auto mine = db.addMessage("m1", "c1", "me", "hello");
    EXPECT_TRUE(notes.applyOwn(db.c(), messages::EditNote{{"m1", std::nullopt, std::nullopt}, "better"}, mine, 50, "me",
                               deleted));
    EXPECT_EQ(db.message("m1")->content, "better");
    const auto sys = db.addMessage("sys-dc-c1-1", "c1", "", "{}", 1000, 2, 100);
    EXPECT_FALSE(notes.applyOwn(db.c(), messages::ReactNote{{"sys-dc-c1-1", std::nullopt, std::nullopt}, "A", true},
                                sys, 60, "me", deleted));
    EXPECT_FALSE(take(del("sys-dc-c1-1"), "bob", "n9", 70));
}

}  // namespace
}  // namespace kavru::sync
