#pragma once

// `ChangeNotes` over the local database: applies edits, deletions and
// reactions to stored rows, holds a change whose message has not arrived
// and applies it when it does, keeps reply quotes in step, corrects unread
// counts, and removes the files of deleted attachments after commit.
//
// The synchronous operations take the connection of the caller's
// transaction (the intake's, or the outbox write step of an own change),
// and note the files of the rows they delete in that transaction's own
// DeletedFiles. Nothing a transaction produces is kept in ChangeNotes: the
// database worker runs one transaction while the loop removes the files of
// another that committed.

#include "base/time/clock.h"
#include "core/storage/rows.h"
#include "core/messages/change_rules.h"
#include "core/messages/replies.h"
#include "core/model/media_owner.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kavru::storage {
class AppDatabase;
class Conn;
}  // namespace kavru::storage

namespace kavru::messages {

// What the change notes need of the media store.
class MediaFileRemover {
public:
    virtual ~MediaFileRemover() = default;
    virtual QCoro::Task<void> removeFile(QString storageKey, MediaOwner owner) = 0;
};

// The media files of the rows one transaction deleted. Each transaction
// fills its own (on the database worker) and hands it to
// ChangeNotes::removeFilesOfDeleted once it committed (on the loop). A
// rerun of the transaction notes the same rows again.
class DeletedFiles {
public:
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    void clear() { rows_.clear(); }

private:
    friend class ChangeNotes;
    struct Files {
        QStringList storageKeys;
        MediaOwner owner;
    };
    std::map<QString, Files> rows_;
};

class ChangeNotes {
public:
    // Reads a row again after commit, before its files are removed.
    using RowReader = std::function<QCoro::Task<std::optional<storage::Message>>(QString rowId)>;

    // `clock` stamps when a change was held (the 30-day sweep reads it).
    ChangeNotes(RowReader readRow, MediaFileRemover& media, Clock& clock)
        : readRow_(std::move(readRow)), media_(media), clock_(clock) {}
    ChangeNotes(storage::AppDatabase& db, MediaFileRemover& media, Clock& clock);

    // The standing (reacted) distinct emojis of a message.
    static QSet<QString> standingEmojis(storage::Conn& c, const QString& rowId);
    static bool hasRoomFor(storage::Conn& c, const QString& rowId, const QString& emoji);
    static std::optional<int64_t> reactionStamp(storage::Conn& c, const QString& rowId, const QString& reactorId,
                                                const QString& emoji);

    // A received change: applied to its row (answers the note and the row
    // as it was), or held until the row arrives (answers none).
    std::optional<std::pair<ChangeNote, storage::Message>> take(
        storage::Conn& c, const chat::v1::DecryptedContent& content, const QString& sender, const QString& noteRowId,
        const QString& scopeId, bool senderRequired, std::optional<int64_t> ownDeviceId,
        std::optional<QString> ownUserId, int64_t serverTimeMs, DeletedFiles& deleted);
    // The user's own change, applied when it is queued.
    bool applyOwn(storage::Conn& c, const ChangeNote& note, const storage::Message& row, int64_t timeMs,
                  const QString& ownUserId, DeletedFiles& deleted);
    // Applies the held changes of a row that just arrived, in server-time
    // order; answers whether the row now stands deleted.
    bool applyHeld(storage::Conn& c, const QString& scopeId, const QString& rowId, DeletedFiles& deleted);
    // The reply to store with a received message, its quote brought up to date.
    std::optional<StoredReply> withCurrentQuote(storage::Conn& c, const std::optional<StoredReply>& reply,
                                                const QString& scopeId);
    // After the deleting transaction committed: removes the files it noted
    // of the rows that still stand deleted.
    QCoro::Task<void> removeFilesOfDeleted(DeletedFiles deleted);

private:
    bool applyStep(storage::Conn& c, const ChangeNote& note, const storage::Message& row, int64_t timeMs,
                   const QString& sender, const QString& scopeId, const std::optional<QString>& ownUserId,
                   DeletedFiles& deleted);
    void applyDelete(storage::Conn& c, const storage::Message& row, storage::MessageDeletedBy by,
                     const std::optional<QString>& ownUserId, DeletedFiles& deleted);
    void correctUnread(storage::Conn& c, const storage::Message& row, const QString& ownUserId);
    void quotesFollowArrival(storage::Conn& c, const QString& scopeId, const QString& rowId);

    RowReader readRow_;
    MediaFileRemover& media_;
    Clock& clock_;
};

// The quote a row gives to replies in a scope: none for a system row or a
// row of another scope, a deleted quote for a deleted row.
std::optional<MessageQuote> quoteOfRowForScope(const storage::Message& row, const QString& scopeId);

}  // namespace kavru::messages
