#pragma once

// Edits, deletions and reactions: reading them from a payload, the rules
// that decide whether a message may take one, and the decision of applying
// one change to a stored row (last writer wins, at most 20 distinct emojis).

#include "core/storage/rows.h"
#include "core/messages/replies.h"
#include "proto/chat.pb.h"

#include <QSet>
#include <QString>

#include <optional>
#include <variant>

namespace kavru::messages {

inline constexpr int kMaxDistinctEmojis = 20;
inline constexpr int kMaxEmojiUnits = 32;

struct EditNote {
    MessageTarget target;
    QString body;
    bool operator==(const EditNote&) const = default;
};
struct DeleteNote {
    MessageTarget target;
    bool operator==(const DeleteNote&) const = default;
};
struct ReactNote {
    MessageTarget target;
    QString emoji;
    bool on = true;
    bool operator==(const ReactNote&) const = default;
    // 1 to 32 UTF-16 units, exactly one grapheme cluster, no surrounding blanks.
    static bool takes(const QString& emoji);
};
using ChangeNote = std::variant<EditNote, DeleteNote, ReactNote>;

const MessageTarget& targetOf(const ChangeNote& note);
// The note of a payload whose `change` is set, or none.
std::optional<ChangeNote> changeNoteOf(const chat::v1::DecryptedContent& content, bool senderRequired);
bool isChange(const chat::v1::DecryptedContent& content);
// A payload holding only the change (the held form, and the payload sent).
chat::v1::DecryptedContent contentOf(const ChangeNote& note);

// Predicates on a stored row.
bool isSystemRow(const storage::Message& row);
bool carriesReactions(const storage::Message& row);
bool reactable(const storage::Message& row);
bool changeable(const storage::Message& row);
bool editable(const storage::Message& row, const std::optional<QString>& ownUserId);
bool deletable(const storage::Message& row, bool ownUserModerates, const std::optional<QString>& ownUserId);
bool takesWords(const storage::Message& row, const QString& newBody);
// A message carries at most 20 distinct standing emojis; joining one that is
// there is always possible.
bool hasRoomFor(const QSet<QString>& standingEmojis, const QString& emoji);

// Deciding one change against a stored row. Each refuses (none / false) when
// the row lies in another scope.
struct EditDecision {
    QString content;
    int64_t editedAtMs = 0;
    bool operator==(const EditDecision&) const = default;
};
std::optional<EditDecision> decideEdit(const storage::Message& row, const EditNote& note, const QString& sender,
                                       const QString& scopeId, int64_t timeMs);
// senderModerates: the note's sender moderates the scope.
std::optional<storage::MessageDeletedBy> decideDelete(const storage::Message& row, const QString& sender,
                                                      const QString& scopeId, bool senderModerates);
// existingStampMs: the stamp of the (row, reactor, emoji) reaction row, standing or withdrawn.
bool decideReact(const storage::Message& row, const ReactNote& note, const QString& sender, const QString& scopeId,
                 int64_t timeMs, std::optional<int64_t> existingStampMs, const QSet<QString>& standingEmojis);

// The row as a delete leaves it: blank content, attachment, reply and edit;
// id, conversation, sender, type, creation time and status stay.
storage::Message blankedForDelete(storage::Message row, storage::MessageDeletedBy by);

}  // namespace kavru::messages
