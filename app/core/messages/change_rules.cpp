#include "core/messages/change_rules.h"

#include "core/messages/message_status.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace kavru::messages {
namespace {

std::string s(const QString& q) {
    return q.toStdString();
}
QString q(const std::string& v) {
    return QString::fromStdString(v);
}

int graphemeCount(const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return static_cast<int>(text.toUcs4().size());
    const icu::UnicodeString view(false, reinterpret_cast<const UChar*>(text.utf16()),
                                  static_cast<int32_t>(text.size()));
    it->setText(view);
    int n = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
    return n;
}

bool statusShown(const storage::Message& row) {
    return row.status == MessageStatus::sent || row.status == MessageStatus::delivered ||
           row.status == MessageStatus::read;
}

}  // namespace

bool ReactNote::takes(const QString& emoji) {
    if (emoji.isEmpty() || emoji.size() > kMaxEmojiUnits) return false;
    if (emoji.trimmed() != emoji) return false;
    return graphemeCount(emoji) == 1;
}

const MessageTarget& targetOf(const ChangeNote& note) {
    return std::visit([](const auto& n) -> const MessageTarget& { return n.target; }, note);
}

std::optional<ChangeNote> changeNoteOf(const chat::v1::DecryptedContent& content, bool senderRequired) {
    switch (content.change_case()) {
    case chat::v1::DecryptedContent::kEdit: {
        const auto t = MessageTarget::fromProto(content.edit().target(), senderRequired);
        if (!t) return std::nullopt;
        return EditNote{*t, q(content.edit().body())};
    }
    case chat::v1::DecryptedContent::kDelete: {
        const auto t = MessageTarget::fromProto(content.delete_().target(), senderRequired);
        if (!t) return std::nullopt;
        return DeleteNote{*t};
    }
    case chat::v1::DecryptedContent::kReact: {
        const auto t = MessageTarget::fromProto(content.react().target(), senderRequired);
        if (!t) return std::nullopt;
        return ReactNote{*t, q(content.react().emoji()), content.react().on()};
    }
    default:
        return std::nullopt;
    }
}

bool isChange(const chat::v1::DecryptedContent& content) {
    return content.change_case() != chat::v1::DecryptedContent::CHANGE_NOT_SET;
}

chat::v1::DecryptedContent contentOf(const ChangeNote& note) {
    chat::v1::DecryptedContent c;
    if (const auto* e = std::get_if<EditNote>(&note)) {
        *c.mutable_edit()->mutable_target() = e->target.toProto();
        c.mutable_edit()->set_body(s(e->body));
    } else if (const auto* d = std::get_if<DeleteNote>(&note)) {
        *c.mutable_delete_()->mutable_target() = d->target.toProto();
    } else {
        const auto& r = std::get<ReactNote>(note);
        *c.mutable_react()->mutable_target() = r.target.toProto();
        c.mutable_react()->set_emoji(s(r.emoji));
        c.mutable_react()->set_on(r.on);
    }
    return c;
}

bool isSystemRow(const storage::Message& row) {
    return isSystemMsgType(row.msgType);
}

bool carriesReactions(const storage::Message& row) {
    return !isSystemRow(row) && !row.deletedBy;
}

bool reactable(const storage::Message& row) {
    return carriesReactions(row) && !row.unreadable && statusShown(row);
}

bool changeable(const storage::Message& row) {
    return !isSystemRow(row) && !row.deletedBy && !row.unreadable && !row.forwarded;
}

bool editable(const storage::Message& row, const std::optional<QString>& ownUserId) {
    if (!ownUserId || ownUserId->isEmpty() || *ownUserId != row.senderId) return false;
    return changeable(row) && !row.content.isEmpty() && statusShown(row);
}

bool deletable(const storage::Message& row, bool ownUserModerates, const std::optional<QString>& ownUserId) {
    if (!ownUserId || ownUserId->isEmpty()) return false;
    if (row.senderId != *ownUserId && !ownUserModerates) return false;
    return !isSystemRow(row) && !row.deletedBy && statusShown(row);
}

bool takesWords(const storage::Message& row, const QString& newBody) {
    return !newBody.trimmed().isEmpty() || row.attachment.has_value();
}

bool hasRoomFor(const QSet<QString>& standingEmojis, const QString& emoji) {
    return standingEmojis.size() < kMaxDistinctEmojis || standingEmojis.contains(emoji);
}

std::optional<EditDecision> decideEdit(const storage::Message& row, const EditNote& note, const QString& sender,
                                       const QString& scopeId, int64_t timeMs) {
    if (row.conversationId != scopeId) return std::nullopt;
    if (sender != row.senderId || !changeable(row)) return std::nullopt;
    if (row.content.isEmpty() && !row.editedAt) return std::nullopt;
    if (!takesWords(row, note.body)) return std::nullopt;
    if (row.editedAt && timeMs <= storage::toEpochMs(*row.editedAt)) return std::nullopt;
    return EditDecision{note.body, timeMs};
}

std::optional<storage::MessageDeletedBy> decideDelete(const storage::Message& row, const QString& sender,
                                                      const QString& scopeId, bool senderModerates) {
    if (row.conversationId != scopeId) return std::nullopt;
    if (isSystemRow(row) || row.deletedBy) return std::nullopt;
    if (sender == row.senderId) return storage::MessageDeletedBy::author;
    if (senderModerates) return storage::MessageDeletedBy::moderator;
    return std::nullopt;
}

bool decideReact(const storage::Message& row, const ReactNote& note, const QString& sender, const QString& scopeId,
                 int64_t timeMs, std::optional<int64_t> existingStampMs, const QSet<QString>& standingEmojis) {
    if (row.conversationId != scopeId) return false;
    if (!carriesReactions(row) || sender.isEmpty() || !ReactNote::takes(note.emoji)) return false;
    if (existingStampMs && timeMs <= *existingStampMs) return false;
    if (note.on && !hasRoomFor(standingEmojis, note.emoji)) return false;
    return true;
}

storage::Message blankedForDelete(storage::Message row, storage::MessageDeletedBy by) {
    row.content.clear();
    row.unreadable = false;
    row.attachment.reset();
    row.forwarded = false;
    row.replyTo.reset();
    row.quoteAuthorId.reset();
    row.quoteText.reset();
    row.quoteKind.reset();
    row.quoteFileName.reset();
    row.quoteDeleted = false;
    row.editedAt.reset();
    row.deletedBy = by;
    return row;
}

}  // namespace kavru::messages
