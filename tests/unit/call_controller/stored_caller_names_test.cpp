/*
 * Checks how a caller's name is looked up in a real database: first in the face directory, then in
 * the conversation the call belongs to. Within the directory a display name goes before a handle.
 * Names are trimmed, and one that is blank after trimming counts as missing, so the search moves
 * on to the next place.
 */
#include "features/calls/stored_caller_names.h"

#include "core/storage/queries.h"
#include "tests/support/db_loop_test.h"

#include <gtest/gtest.h>

namespace kavru::calls {
namespace {

class StoredCallerNamesTest : public sync::test::DatabaseLoopTest {
protected:
    void SetUp() override { openDatabase(); }
};

TEST_F(StoredCallerNamesTest, TheDirectoryFirstThenTheConversation) {
    runTask(db->run(storage::q::upsertFaceDirectoryNames, "user", "named", " Ayşe ", "ayse"));
    runTask(db->run(storage::q::upsertFaceDirectoryNames, "user", "handle", std::nullopt, "mert"));
    // A row that exists but holds no usable name must not stop the search; it behaves as if the
    // peer were not in the directory.
    runTask(db->run(storage::q::upsertFaceDirectoryNames, "user", "blank", "  ", std::nullopt));
    runTask(db->run(storage::q::insertConversationIfAbsent, [] {
        // The conversation is found by its own id: the unknown peer also gets Deniz from it,
        // although the row was stored for blank.
        auto row = storage::ConversationsCompanion::insert("conversation-1", "blank");
        row.participantName = std::optional<QString>(" Deniz ");
        return row;
    }()));
    runTask(db->run(storage::q::insertConversationIfAbsent, [] {
        auto row = storage::ConversationsCompanion::insert("conversation-2", "other");
        row.participantName = std::optional<QString>("   ");
        return row;
    }()));
    // With no name in either place the answer is nullopt, not an empty string, so the caller can
    // tell that it has to word something itself. An empty or unknown conversation id ends the same
    // way.
    struct {
        const char* peer;
        const char* conversation;
        std::optional<QString> expected;
    } cases[] = {
        {"named", "conversation-1", QStringLiteral("Ayşe")},
        {"handle", "", QStringLiteral("mert")},
        {"blank", "conversation-1", QStringLiteral("Deniz")},
        {"unknown", "conversation-1", QStringLiteral("Deniz")},
        {"unknown", "conversation-2", std::nullopt},
        {"unknown", "missing", std::nullopt},
        {"unknown", "", std::nullopt},
    };
    StoredCallerNames names(*db);
    for (const auto& c : cases) {
        EXPECT_EQ(runTask(names.callerName(QString::fromLatin1(c.peer), QString::fromLatin1(c.conversation))),
                  c.expected)
            << c.peer << " " << c.conversation;
    }
}

}  // namespace
}  // namespace kavru::calls
