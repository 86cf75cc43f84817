#include "core/messages/change_notes.h"

#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/messages/mention_tokens.h"

namespace kavru::messages {

using storage::Conn;
using storage::Message;
using storage::Statement;

namespace {

const QString kMessages = QStringLiteral("messages");

void writeQuote(Conn& c, const QString& scopeId, const QString& rowId, const MessageQuote& q) {
    c.execute(
        QStringLiteral("UPDATE messages SET quote_author_id = ?, quote_text = ?, quote_kind = ?, "
                       "quote_file_name = ?, quote_deleted = ? WHERE conversation_id = ? AND reply_to = ?"),
        {q.authorUserId, q.text, static_cast<int64_t>(q.kind), q.fileName, int64_t(q.deleted ? 1 : 0), scopeId, rowId});
}

void markQuotesDeleted(Conn& c, const QString& scopeId, const QString& rowId,
                       const std::optional<QString>& onlyAuthor) {
    QString sql = QStringLiteral(
        "UPDATE messages SET quote_text = '', quote_file_name = '', quote_kind = 0, "
        "quote_deleted = 1 WHERE conversation_id = ? AND reply_to = ?");
    std::vector<storage::SqlValue> params{scopeId, rowId};
    if (onlyAuthor) {
        sql += QStringLiteral(" AND quote_author_id = ?");
        params.emplace_back(*onlyAuthor);
    }
    if (c.execute(sql, params) > 0) c.announce(kMessages);
}

// Whether any stored row replies to this one (on the reply_to index).
bool hasReplies(Conn& c, const QString& rowId) {
    return c.scalarInt(QStringLiteral("SELECT EXISTS (SELECT 1 FROM messages WHERE reply_to = ?)"), {rowId})
               .value_or(0) != 0;
}

}  // namespace

ChangeNotes::ChangeNotes(storage::AppDatabase& db, MediaFileRemover& media, Clock& clock)
    : ChangeNotes([&db](QString rowId) { return db.messageById(std::move(rowId)); }, media, clock) {}

std::optional<MessageQuote> quoteOfRowForScope(const Message& row, const QString& scopeId) {
    if (row.conversationId != scopeId || isSystemRow(row)) return std::nullopt;
    if (row.deletedBy) return MessageQuote::deletedBy(row.senderId);
    return MessageQuote::of(row);
}

QSet<QString> ChangeNotes::standingEmojis(Conn& c, const QString& rowId) {
    QSet<QString> out;
    c.select(QStringLiteral("SELECT DISTINCT emoji FROM message_reactions WHERE message_id = ? AND reacted = 1"),
             {rowId}, [&](const Statement& s) { out.insert(s.text(0)); });
    return out;
}

bool ChangeNotes::hasRoomFor(Conn& c, const QString& rowId, const QString& emoji) {
    return messages::hasRoomFor(standingEmojis(c, rowId), emoji);
}

std::optional<int64_t> ChangeNotes::reactionStamp(Conn& c, const QString& rowId, const QString& reactorId,
                                                  const QString& emoji) {
    return c.scalarInt(
        QStringLiteral("SELECT server_ts FROM message_reactions WHERE message_id = ? AND reactor_id = ? AND emoji = ?"),
        {rowId, reactorId, emoji});
}

bool ChangeNotes::applyStep(Conn& c, const ChangeNote& note, const Message& row, int64_t timeMs, const QString& sender,
                            const QString& scopeId, const std::optional<QString>& ownUserId, DeletedFiles& deleted) {
    if (const auto* edit = std::get_if<EditNote>(&note)) {
        const auto decision = decideEdit(row, *edit, sender, scopeId, timeMs);
        if (!decision) return false;
        c.execute(QStringLiteral("UPDATE messages SET content = ?, edited_at = ? WHERE id = ?"),
                  {decision->content, decision->editedAtMs, row.id});
        c.execute(QStringLiteral("UPDATE messages SET quote_text = ? WHERE conversation_id = ? AND reply_to = ?"),
                  {MessageQuote::cut(decision->content), scopeId, row.id});
        c.announce(kMessages);
        return true;
    }
    if (std::holds_alternative<DeleteNote>(note)) {
        const bool senderModerates = sender != row.senderId && storage::q::moderates(c, scopeId, sender);
        const auto by = decideDelete(row, sender, scopeId, senderModerates);
        if (!by) return false;
        applyDelete(c, row, *by, ownUserId, deleted);
        return true;
    }
    const auto& react = std::get<ReactNote>(note);
    // The 20-emoji room is asked only for an add.
    const QSet<QString> standing = react.on ? standingEmojis(c, row.id) : QSet<QString>{};
    if (!decideReact(row, react, sender, scopeId, timeMs, reactionStamp(c, row.id, sender, react.emoji), standing)) {
        return false;
    }
    c.execute(
        QStringLiteral("INSERT OR REPLACE INTO message_reactions (message_id, reactor_id, emoji, server_ts, reacted) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {row.id, sender, react.emoji, timeMs, int64_t(react.on ? 1 : 0)});
    c.announce(QStringLiteral("message_reactions"));
    return true;
}

void ChangeNotes::applyDelete(Conn& c, const Message& row, storage::MessageDeletedBy by,
                              const std::optional<QString>& ownUserId, DeletedFiles& deleted) {
    if (ownUserId && !ownUserId->isEmpty() && row.senderId != *ownUserId) correctUnread(c, row, *ownUserId);
    c.execute(
        QStringLiteral("UPDATE messages SET content = '', unreadable = 0, attachment = NULL, forwarded = 0, "
                       "reply_to = NULL, quote_author_id = NULL, quote_text = NULL, quote_kind = NULL, "
                       "quote_file_name = NULL, quote_deleted = 0, edited_at = NULL, deleted_by = ? WHERE id = ?"),
        {storage::deletedByName(by), row.id});
    c.execute(QStringLiteral("DELETE FROM message_reactions WHERE message_id = ?"), {row.id});
    c.announce(kMessages);
    c.announce(QStringLiteral("message_reactions"));
    markQuotesDeleted(c, row.conversationId, row.id, std::nullopt);
    if (row.attachment) {
        if (const auto a = attachmentOf(*row.attachment)) {
            DeletedFiles::Files files{{}, MediaOwner{QStringLiteral("dm"), row.conversationId, row.id}};
            if (!a->storagekey().empty()) files.storageKeys.push_back(QString::fromStdString(a->storagekey()));
            if (!a->thumbstoragekey().empty())
                files.storageKeys.push_back(QString::fromStdString(a->thumbstoragekey()));
            if (!files.storageKeys.isEmpty()) deleted.rows_[row.id] = std::move(files);
        }
    }
}

void ChangeNotes::correctUnread(Conn& c, const Message& row, const QString& ownUserId) {
    const int64_t newer =
        c.scalarInt(QStringLiteral("SELECT COUNT(*) AS n FROM messages WHERE conversation_id = ? AND sender_id != ? "
                                   "AND deleted_by IS NULL AND msg_type NOT IN (?, ?) "
                                   "AND rowid > (SELECT rowid FROM messages WHERE id = ?)"),
                    {row.conversationId, ownUserId, int64_t(100), int64_t(101), row.id})
            .value_or(0);
    const auto unread =
        c.scalarInt(QStringLiteral("SELECT unread_count FROM conversations WHERE id = ?"), {row.conversationId});
    if (unread) {
        if (newer < *unread) storage::q::uncountConversationMessage(c, row.conversationId);
        return;
    }
    const auto counts = storage::q::secretChannelUnread(c, row.conversationId);
    if (newer >= counts.unread) return;
    const bool mentioned = tokensMentionMe(row.content, MentionIdentity{ownUserId, {}}) ||
                           (row.quoteAuthorId && *row.quoteAuthorId == ownUserId);
    storage::q::uncountSecretChannelMessage(c, row.conversationId, mentioned);
}

std::optional<std::pair<ChangeNote, Message>> ChangeNotes::take(Conn& c, const chat::v1::DecryptedContent& content,
                                                                const QString& sender, const QString& noteRowId,
                                                                const QString& scopeId, bool senderRequired,
                                                                std::optional<int64_t> ownDeviceId,
                                                                std::optional<QString> ownUserId, int64_t serverTimeMs,
                                                                DeletedFiles& deleted) {
    const auto note = changeNoteOf(content, senderRequired);
    if (!note) return std::nullopt;
    const QString targetRowId = targetOf(*note).rowIdOn(ownUserId, ownDeviceId);
    if (const auto row = storage::q::messageById(c, targetRowId)) {
        if (applyStep(c, *note, *row, serverTimeMs, sender, scopeId, ownUserId, deleted))
            return std::make_pair(*note, *row);
        return std::nullopt;
    }
    const std::string held = contentOf(*note).SerializeAsString();
    c.execute(QStringLiteral("INSERT OR IGNORE INTO held_changes (note_id, scope_id, target_row_id, sender_user_id, "
                             "server_ts, note, held_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {noteRowId, scopeId, targetRowId, sender, serverTimeMs, storage::Blob(held.begin(), held.end()),
               clock_.nowMs()});
    if (std::holds_alternative<DeleteNote>(*note)) {
        // Replies already stored show the quote as deleted, as far as the
        // deleter may delete: their own messages, or any as a moderator.
        const bool senderModerates = storage::q::moderates(c, scopeId, sender);
        markQuotesDeleted(c, scopeId, targetRowId, senderModerates ? std::nullopt : std::optional<QString>(sender));
    }
    return std::nullopt;
}

bool ChangeNotes::applyOwn(Conn& c, const ChangeNote& note, const Message& row, int64_t timeMs,
                           const QString& ownUserId, DeletedFiles& deleted) {
    return applyStep(c, note, row, timeMs, ownUserId, row.conversationId, ownUserId, deleted);
}

bool ChangeNotes::applyHeld(Conn& c, const QString& scopeId, const QString& rowId, DeletedFiles& deleted) {
    struct Held {
        QString noteId;
        QString sender;
        int64_t serverTs = 0;
        storage::Blob note;
    };
    std::vector<Held> held;
    c.select(QStringLiteral("SELECT note_id, sender_user_id, server_ts, note FROM held_changes "
                            "WHERE scope_id = ? AND target_row_id = ? ORDER BY server_ts, rowid"),
             {scopeId, rowId}, [&](const Statement& s) {
                 held.push_back(Held{s.text(0), s.text(1), s.integer(2), s.blob(3)});
             });
    for (const auto& h : held) {
        const auto row = storage::q::messageById(c, rowId);
        chat::v1::DecryptedContent content;
        if (row && content.ParseFromArray(h.note.data(), static_cast<int>(h.note.size()))) {
            if (const auto note = changeNoteOf(content, false))
                applyStep(c, *note, *row, h.serverTs, h.sender, scopeId, std::nullopt, deleted);
        }
        c.execute(QStringLiteral("DELETE FROM held_changes WHERE note_id = ?"), {h.noteId});
    }
    if (held.empty()) {
        // Most arrivals: nothing held, nothing replying. Nothing here can
        // change the row's own deletion, so whether it stands deleted and
        // whether any row replies to it come from one lookup (by id, and on
        // the reply_to index) instead of reading the whole row.
        std::optional<bool> deleted;
        bool replied = false;
        c.select(QStringLiteral("SELECT deleted_by IS NOT NULL, "
                                "EXISTS (SELECT 1 FROM messages WHERE reply_to = ?) FROM messages WHERE id = ?"),
                 {rowId, rowId}, [&](const Statement& s) {
                     deleted = s.integer(0) != 0;
                     replied = s.integer(1) != 0;
                 });
        if (!deleted) return false;
        if (replied) quotesFollowArrival(c, scopeId, rowId);
        return *deleted;
    }
    if (hasReplies(c, rowId)) quotesFollowArrival(c, scopeId, rowId);
    const auto row = storage::q::messageById(c, rowId);
    return row && row->deletedBy.has_value();
}

void ChangeNotes::quotesFollowArrival(Conn& c, const QString& scopeId, const QString& rowId) {
    const auto row = storage::q::messageById(c, rowId);
    if (!row) return;
    const auto quote = quoteOfRowForScope(*row, scopeId);
    const QString detach = QStringLiteral(
        "UPDATE messages SET reply_to = NULL, quote_author_id = NULL, quote_text = NULL, "
        "quote_kind = NULL, quote_file_name = NULL, quote_deleted = 0 WHERE reply_to = ?");
    int64_t changed = 0;
    if (quote) {
        changed += c.execute(detach + QStringLiteral(" AND conversation_id != ?"), {rowId, scopeId});
        writeQuote(c, scopeId, rowId, *quote);
        changed += c.changes();
    } else {
        changed += c.execute(detach, {rowId});
    }
    if (changed > 0) c.announce(kMessages);
}

std::optional<StoredReply> ChangeNotes::withCurrentQuote(Conn& c, const std::optional<StoredReply>& reply,
                                                         const QString& scopeId) {
    if (!reply) return std::nullopt;
    if (const auto row = storage::q::messageById(c, reply->rowId)) {
        const auto quote = quoteOfRowForScope(*row, scopeId);
        if (!quote) return std::nullopt;
        return StoredReply{reply->rowId, *quote};
    }
    bool deleted = false;
    c.select(QStringLiteral("SELECT sender_user_id, note FROM held_changes WHERE scope_id = ? AND target_row_id = ?"),
             {scopeId, reply->rowId}, [&](const Statement& s) {
                 if (deleted) return;
                 const storage::Blob blob = s.blob(1);
                 chat::v1::DecryptedContent content;
                 if (!content.ParseFromArray(blob.data(), static_cast<int>(blob.size()))) return;
                 if (content.change_case() != chat::v1::DecryptedContent::kDelete) return;
                 const QString sender = s.text(0);
                 deleted = sender == reply->quote.authorUserId || storage::q::moderates(c, scopeId, sender);
             });
    if (deleted) return StoredReply{reply->rowId, MessageQuote::deletedBy(reply->quote.authorUserId)};
    return reply;
}

QCoro::Task<void> ChangeNotes::removeFilesOfDeleted(DeletedFiles deleted) {
    for (auto& [rowId, files] : deleted.rows_) {
        try {
            const auto row = co_await readRow_(rowId);
            if (!row || !row->deletedBy) continue;
            for (const auto& key : files.storageKeys) co_await media_.removeFile(key, files.owner);
        } catch (const std::exception&) {
            log::warning("ChangeNotes", QStringLiteral("files of a deleted message not removed: %1")
                                            .arg(log::errorText(std::current_exception())));
        }
    }
}

}  // namespace kavru::messages
