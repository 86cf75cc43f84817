// Change notes: who may react, edit and delete, and how one change is
// decided against a stored row.
#include "core/messages/change_rules.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

// Builds the baseline row: sent by alice in "conv" with status 2, which the predicate table below
// shows as accepted by all five checks. Tests change one property of it at a time, so a refusal
// points to that property.
storage::Message row(QString sender = "alice", int64_t status = 2) {
    storage::Message m;
    m.id = "m1";
    m.conversationId = "conv";
    m.senderId = std::move(sender);
    m.content = "hello";
    m.status = status;
    return m;
}

TEST(ReactNoteTakes, OneGraphemeWithoutBlanks) {
    struct Case {
        QString emoji;
        bool takes;
    };
    // A four-byte UTF-8 sequence becomes a surrogate pair, so this string has size 2 in a QString.
    // A check on size() == 1 would refuse it, which is why the rule has to count graphemes.
    const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D");
    // Several code points held together by joiners. They count as one grapheme although the
    // QString holds eight UTF-16 units.
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7");
    // The rule asks for exactly one grapheme and no blanks, not for an emoji as such: "a" passes,
    // while two thumbs, a leading or trailing space and the empty string are refused.
    const Case cases[] = {
        {thumbs, true},        {family, true}, {flag, true}, {thumbs + thumbs, false},         {" " + thumbs, false},
        {thumbs + " ", false}, {"", false},    {"a", true},  {QString(33, QChar('a')), false},
    };
    for (const auto& c : cases) EXPECT_EQ(messages::ReactNote::takes(c.emoji), c.takes) << c.emoji.toStdString();
}

TEST(ChangePredicates, Table) {
    // A system row differs from the baseline in two ways: it has no sender and its msgType is 100.
    // The table expects it to refuse everything, even for a moderator.
    auto system = row("");
    system.msgType = 100;
    auto deleted = row();
    deleted.deletedBy = storage::MessageDeletedBy::author;
    auto unreadable = row();
    unreadable.unreadable = true;
    auto forwarded = row();
    forwarded.forwarded = true;
    auto empty = row();
    empty.content.clear();
    // The last two columns both ask on behalf of alice; they differ in the moderator flag passed
    // to deletable().
    struct Case {
        const char* what;
        storage::Message m;
        bool carries, reactable, editableByAlice, deletableByAlice, deletableByModerator;
    };
    // Carrying reactions and accepting new ones are separate questions. Rows with status 0 or 4
    // and unreadable rows still carry reactions but take no new ones. An unreadable row can
    // nevertheless be deleted, and a forwarded or textless one can be reacted to but not edited.
    // For bob's row the moderator flag turns the delete answer from false to true.
    const Case cases[] = {
        {"standing delivered", row(), true, true, true, true, true},
        {"sending", row("alice", 0), true, false, false, false, false},
        {"failed", row("alice", 4), true, false, false, false, false},
        {"read", row("alice", 3), true, true, true, true, true},
        {"system row", system, false, false, false, false, false},
        {"deleted", deleted, false, false, false, false, false},
        {"unreadable", unreadable, true, false, false, true, true},
        {"forwarded", forwarded, true, true, false, true, true},
        {"empty text", empty, true, true, false, true, true},
        {"someone else's", row("bob"), true, true, false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messages::carriesReactions(c.m), c.carries) << c.what;
        EXPECT_EQ(messages::reactable(c.m), c.reactable) << c.what;
        EXPECT_EQ(messages::editable(c.m, QString("alice")), c.editableByAlice) << c.what;
        // The second argument is the moderator flag. With false, deletion depends on alice being
        // the sender, as the row from bob shows.
        EXPECT_EQ(messages::deletable(c.m, false, QString("alice")), c.deletableByAlice) << c.what;
        EXPECT_EQ(messages::deletable(c.m, true, QString("alice")), c.deletableByModerator) << c.what;
    }
    // Without a known user nothing is allowed, not even on a row that would otherwise pass. The
    // moderator flag in the next check does not make up for the missing identity.
    EXPECT_FALSE(messages::editable(row(), std::nullopt));
    EXPECT_FALSE(messages::deletable(row(), true, std::nullopt));
    EXPECT_FALSE(messages::takesWords(row(), "   "));
    auto withFile = row();
    // The presence of an attachment is what counts, not its bytes: an empty blob is enough to let
    // a blank text stand, while the same row without one refuses it.
    withFile.attachment = storage::Blob{};
    EXPECT_TRUE(messages::takesWords(withFile, " "));
}

TEST(ChangeNotes, TwentyDistinctEmojis) {
    QSet<QString> twenty;
    // Fills the set with the letters "a" to "t", so "a" is already taken and "z" is a new entry in
    // the checks below.
    for (int i = 0; i < 20; ++i) twenty.insert(QString(QChar('a' + i)));
    QSet<QString> nineteen = twenty;
    nineteen.remove("a");
    // The limit is on distinct emojis. With twenty present "z" would be the twenty-first and is
    // refused, but "a" adds no new entry and passes. With nineteen there is room for "z" as the
    // twentieth.
    EXPECT_FALSE(messages::hasRoomFor(twenty, "z"));
    EXPECT_TRUE(messages::hasRoomFor(twenty, "a"));
    EXPECT_TRUE(messages::hasRoomFor(nineteen, "z"));
    // Both notes name their target by the bare message id, without sender user or device. They
    // differ in the last field, which is true for adding a reaction and false for withdrawing it.
    const messages::ReactNote add{{"m1", std::nullopt, std::nullopt}, "z", true};
    const messages::ReactNote withdraw{{"m1", std::nullopt, std::nullopt}, "z", false};
    // The same limit seen through decideReact. The add of "z" fails on the full set, the
    // withdrawal of "z" is not held back by it, and an add of "a" passes because that emoji is
    // already counted.
    EXPECT_FALSE(messages::decideReact(row(), add, "bob", "conv", 10, std::nullopt, twenty));
    EXPECT_TRUE(messages::decideReact(row(), withdraw, "bob", "conv", 10, std::nullopt, twenty));
    EXPECT_TRUE(messages::decideReact(row(), {{"m1", std::nullopt, std::nullopt}, "a", true}, "bob", "conv", 10,
                                      std::nullopt, twenty));
}

TEST(ChangeNotes, LastWriterWins) {
    const messages::ReactNote add{{"m1", std::nullopt, std::nullopt}, "a", true};
    // A withdrawal stamped at 20 refuses a re-sent add stamped 15; a later add stands.
    EXPECT_FALSE(messages::decideReact(row(), add, "bob", "conv", 15, 20, {}));
    // A tie goes to the change already recorded: stamp 20 against 20 is refused and 21 is the
    // first one accepted. Applying the same note twice therefore has no second effect.
    EXPECT_FALSE(messages::decideReact(row(), add, "bob", "conv", 20, 20, {}));
    EXPECT_TRUE(messages::decideReact(row(), add, "bob", "conv", 21, 20, {}));
    // The stamps no longer matter in these two checks. An empty user is refused, and so is a note
    // that arrives in "other" for a row stored in "conv".
    EXPECT_FALSE(messages::decideReact(row(), add, "", "conv", 21, std::nullopt, {}));
    EXPECT_FALSE(messages::decideReact(row(), add, "bob", "other", 21, std::nullopt, {}));

    auto edited = row();
    // The stored edit time is the mark to beat: 999 and 1000 lose, 1001 wins and becomes part of
    // the decision together with the new text.
    edited.editedAt = storage::fromEpochMs(1000);
    const messages::EditNote edit{{"m1", std::nullopt, std::nullopt}, "new"};
    EXPECT_EQ(messages::decideEdit(edited, edit, "alice", "conv", 1000), std::nullopt) << "equal time loses";
    EXPECT_EQ(messages::decideEdit(edited, edit, "alice", "conv", 999), std::nullopt);
    EXPECT_EQ(messages::decideEdit(edited, edit, "alice", "conv", 1001), (messages::EditDecision{"new", 1001}));
    EXPECT_EQ(messages::decideEdit(row(), edit, "bob", "conv", 5), std::nullopt) << "only the author edits";
    EXPECT_EQ(messages::decideEdit(row(), {{"m1", std::nullopt, std::nullopt}, "  "}, "alice", "conv", 5),
              std::nullopt);
    // An arriving edit is accepted for an edited row whose text is empty, although editable()
    // refuses the empty row in the table above. Offering an edit and applying a received one
    // follow different rules.
    auto blankEdited = edited;
    blankEdited.content.clear();
    EXPECT_EQ(messages::decideEdit(blankEdited, edit, "alice", "conv", 2000), (messages::EditDecision{"new", 2000}));
}

TEST(ChangeNotes, DeletesByAuthorOrModerator) {
    // The result says in which role the deletion happened, so the caller can store it in
    // deletedBy. Here alice is the sender, while admin is not and passes through the moderator
    // flag.
    EXPECT_EQ(messages::decideDelete(row(), "alice", "conv", false), storage::MessageDeletedBy::author);
    EXPECT_EQ(messages::decideDelete(row(), "admin", "conv", true), storage::MessageDeletedBy::moderator);
    EXPECT_EQ(messages::decideDelete(row(), "bob", "conv", false), std::nullopt) << "a direct peer cannot delete";
    EXPECT_EQ(messages::decideDelete(row(), "alice", "elsewhere", false), std::nullopt);
    // A row that is already deleted yields no decision, so a repeated delete cannot replace the
    // recorded role.
    auto gone = row();
    gone.deletedBy = storage::MessageDeletedBy::author;
    EXPECT_EQ(messages::decideDelete(gone, "alice", "conv", false), std::nullopt);

    // Sets the optional fields and flags that blanking has to reset, so a field forgotten by
    // blankedForDelete would show up below.
    auto full = row();
    full.attachment = storage::Blob{1};
    full.forwarded = true;
    full.replyTo = QString("x");
    full.quoteAuthorId = QString("y");
    full.quoteDeleted = true;
    full.editedAt = storage::fromEpochMs(5);
    const auto blank = messages::blankedForDelete(full, storage::MessageDeletedBy::moderator);
    // Id, sender and status survive, so the row keeps its identity and its place as a sent message
    // while its content goes.
    EXPECT_EQ(blank.id, "m1");
    EXPECT_EQ(blank.senderId, "alice");
    EXPECT_EQ(blank.status, 2);
    EXPECT_TRUE(blank.content.isEmpty());
    EXPECT_FALSE(blank.attachment || blank.replyTo || blank.quoteAuthorId || blank.editedAt);
    EXPECT_FALSE(blank.forwarded || blank.quoteDeleted);
    EXPECT_EQ(blank.deletedBy, storage::MessageDeletedBy::moderator);
}

TEST(ChangeNotes, PayloadsRoundTrip) {
    // The edit note alone has a fully qualified target with user and device. The other two use the
    // bare message id, which is enough outside secret channels.
    const messages::ChangeNote notes[] = {
        messages::EditNote{{"m", QString("u"), int64_t{2}}, "b"},
        messages::DeleteNote{{"m", std::nullopt, std::nullopt}},
        messages::ReactNote{{"m", std::nullopt, std::nullopt}, "x", false},
    };
    for (const auto& n : notes) {
        const auto content = messages::contentOf(n);
        EXPECT_TRUE(messages::isChange(content));
        // The flag tells changeNoteOf to demand a qualified target. Testing for EditNote works as
        // that flag because it is the one note in this list that has such a target.
        EXPECT_EQ(messages::changeNoteOf(content, std::holds_alternative<messages::EditNote>(n)), n);
    }
    // A payload with no change set must be told apart from a broken one: isChange says no, and
    // decoding gives nullopt instead of a default note.
    EXPECT_FALSE(messages::isChange(chat::v1::DecryptedContent()));
    EXPECT_EQ(messages::changeNoteOf(chat::v1::DecryptedContent(), false), std::nullopt);
    // A secret-channel change without a qualified target is no change.
    EXPECT_EQ(
        messages::changeNoteOf(messages::contentOf(messages::DeleteNote{{"m", std::nullopt, std::nullopt}}), true),
        std::nullopt);
}

}  // namespace
}  // namespace kavru::sync
