#pragma once

// Row types of the ten typed tables and their companions (partial rows).
//
// A row holds one stored row with typed fields. A companion holds, per
// column, an absent field (`std::nullopt`: not written), a present value,
// or for a nullable column a present empty value (written as NULL):
//   Field<T>         = std::optional<T>                  (absent | value)
//   NullableField<T> = std::optional<std::optional<T>>   (absent | NULL | value)

#include "core/storage/sql.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kavru::storage {

template <class T>
using Field = std::optional<T>;
template <class T>
using NullableField = std::optional<std::optional<T>>;

// Present-null for a nullable companion field.
template <class T>
NullableField<T> presentNull() {
    return NullableField<T>(std::in_place, std::nullopt);
}

using DateTime = QDateTime;
using Columns = std::vector<std::pair<const char*, SqlValue>>;
using Json = nlohmann::ordered_json;

enum class MessageDeletedBy { author, moderator };
QString deletedByName(MessageDeletedBy v);
MessageDeletedBy deletedByFromName(const QString& name);  // throws DataError

// Date-time conversions of the typed tables.
int64_t toEpochMs(const DateTime& t);       // floored to the millisecond
int64_t toEpochSeconds(const DateTime& t);  // floored to the second
DateTime fromEpochMs(int64_t ms);           // local date-time
DateTime fromEpochSeconds(int64_t s);

struct Message {
    QString id;
    QString conversationId;
    QString senderId;
    QString content;
    int64_t msgType = 0;
    bool isMemory = false;
    bool unreadable = false;
    std::optional<Blob> attachment;
    bool forwarded = false;
    std::optional<QString> replyTo;
    std::optional<QString> quoteAuthorId;
    std::optional<QString> quoteText;
    std::optional<int64_t> quoteKind;
    std::optional<QString> quoteFileName;
    bool quoteDeleted = false;
    std::optional<DateTime> editedAt;
    std::optional<MessageDeletedBy> deletedBy;
    DateTime createdAt;
    int64_t status = 0;

    bool operator==(const Message&) const = default;
    static Message map(const Statement& row, const char* prefix = nullptr);
    Columns toColumns() const;
    Json toJson() const;
    QString debugText() const;
};

struct MessageReaction {
    QString messageId;
    QString reactorId;
    QString emoji;
    DateTime serverTs;
    bool reacted = false;
    std::optional<DateTime> waitingSince;

    bool operator==(const MessageReaction&) const = default;
    static MessageReaction map(const Statement& row, const char* prefix = nullptr);
    Columns toColumns() const;
    Json toJson() const;
    QString debugText() const;
};

struct Memory {
    QString id;
    QString conversationId;
    std::optional<QString> messageId;
    Blob contentEncrypted;
    std::optional<QString> tags;
    DateTime createdAt;
    bool syncedToCloud = false;

    bool operator==(const Memory&) const = default;
    static Memory map(const Statement& row, const char* prefix = nullptr);
    Columns toColumns() const;
    Json toJson() const;
    QString debugText() const;
};

struct OutboxData {
    QString id;
    QString conversationId;
    Blob ciphertext;
    QString recipientIds;
    int64_t retryCount = 0;
    DateTime queuedAt;

    bool operator==(const OutboxData&) const = default;
    static OutboxData map(const Statement& row, const char* prefix = nullptr);
    Columns toColumns() const;
    Json toJson() const;
    QString debugText() const;
};

struct Conversation {
    QString id;
    QString participantId;
    std::optional<QString> participantName;
    std::optional<DateTime> lastMessageAt;
    int64_t unreadCount = 0;
    QString convType;
    std::optional<QString> memberIdsJson;
    std::optional<QString> groupName;
    int64_t memberCount = 0;
    std::optional<QString> groupAdminId;
    std::optional<DateTime> readAt;

    bool operator==(const Conversation&) const = default;
    static Conversation map(const Statement& row, const char* prefix = nullptr);
    Columns toColumns() const;
    Json toJson() const;
    QString debugText() const;
};

struct MediaFile {
    QString storageKey;
    QString conversationId;
    QString messageId;
    QString filename;
    int64_t sizeBytes = 0;
    DateTime savedAt;
    std::optional<QString> channelId;
    std::optional<DateTime> expiresAt;

    bool operator==(const MediaFile&) const = default;
    // The media store hands a file to a new owner.
    MediaFile copyWith(std::optional<QString> newConversationId, std::optional<QString> newMessageId) const;
    static MediaFile map(const Statement& row, const char* prefix = nullptr);
    Columns toColumns() const;
    Json toJson() const;
    QString debugText() const;
};

struct AttachmentUpload {
    QString blobId;
    QString messageId;
    QString conversationId;
    QString surface;
    std::optional<QString> serverId;
    std::optional<QString> attachmentId;
    std::optional<QString> storageKey;
    Blob blobKey;
    Blob described;
    int64_t cipherSize = 0;
    std::optional<QString> uploadId;
    int64_t partSize = 0;
    QString partsJson;
    std::optional<DateTime> committedExpiresAt;
    std::optional<DateTime> mintExpiresAt;
    DateTime stagedAt;
    DateTime deadlineAt;

    bool operator==(const AttachmentUpload&) const = default;
    static AttachmentUpload map(const Statement& row, const char* prefix = nullptr);
    Columns toColumns() const;
    Json toJson() const;  // leaves the blob key out
    QString debugText() const;
};

struct Friend {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> avatarHash;

    bool operator==(const Friend&) const = default;
    static Friend map(const Statement& row, const char* prefix = nullptr);
    Columns toColumns() const;
    Json toJson() const;
    QString debugText() const;
};

struct FriendRequest {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> avatarHash;
    QString direction;
    DateTime createdAt;

    bool operator==(const FriendRequest&) const = default;
    static FriendRequest map(const Statement& row, const char* prefix = nullptr);
    Columns toColumns() const;
    Json toJson() const;
    QString debugText() const;
};

struct UserAudioPref {
    QString userId;
    double volume = 1.0;
    bool muted = false;

    bool operator==(const UserAudioPref&) const = default;
    static UserAudioPref map(const Statement& row, const char* prefix = nullptr);
    Columns toColumns() const;
    Json toJson() const;
    QString debugText() const;
};

size_t qHash(const Message& v, size_t seed = 0);
size_t qHash(const Memory& v, size_t seed = 0);
size_t qHash(const OutboxData& v, size_t seed = 0);
size_t qHash(const Conversation& v, size_t seed = 0);
size_t qHash(const MediaFile& v, size_t seed = 0);
size_t qHash(const AttachmentUpload& v, size_t seed = 0);

// ---------------------------------------------------------------- companions

struct MessagesCompanion {
    Field<QString> id, conversationId, senderId, content;
    Field<int64_t> msgType;
    Field<bool> isMemory, unreadable;
    NullableField<Blob> attachment;
    Field<bool> forwarded;
    NullableField<QString> replyTo, quoteAuthorId, quoteText;
    NullableField<int64_t> quoteKind;
    NullableField<QString> quoteFileName;
    Field<bool> quoteDeleted;
    NullableField<DateTime> editedAt;
    NullableField<MessageDeletedBy> deletedBy;
    Field<DateTime> createdAt;
    Field<int64_t> status;
    Field<int64_t> rowid;

    static MessagesCompanion insert(QString id, QString conversationId, QString senderId, QString content,
                                    int64_t msgType, int64_t status);
    // Each given field replaces the old one; the others stay.
    MessagesCompanion copyWith(const MessagesCompanion& changes) const;
    Columns toColumns() const;
    QString debugText() const;
    bool operator==(const MessagesCompanion&) const = default;
};

struct MessageReactionsCompanion {
    Field<QString> messageId, reactorId, emoji;
    Field<DateTime> serverTs;
    Field<bool> reacted;
    NullableField<DateTime> waitingSince;
    Field<int64_t> rowid;

    static MessageReactionsCompanion insert(QString messageId, QString reactorId, QString emoji, DateTime serverTs,
                                            bool reacted);
    Columns toColumns() const;
    QString debugText() const;
};

struct OutboxCompanion {
    Field<QString> id, conversationId;
    Field<Blob> ciphertext;
    Field<QString> recipientIds;
    Field<int64_t> retryCount;
    Field<DateTime> queuedAt;
    Field<int64_t> rowid;

    static OutboxCompanion insert(QString id, QString conversationId, Blob ciphertext, QString recipientIds);
    Columns toColumns() const;
    QString debugText() const;
};

struct ConversationsCompanion {
    Field<QString> id, participantId;
    NullableField<QString> participantName;
    NullableField<DateTime> lastMessageAt;
    Field<int64_t> unreadCount;
    Field<QString> convType;
    NullableField<QString> memberIdsJson, groupName;
    Field<int64_t> memberCount;
    NullableField<QString> groupAdminId;
    NullableField<DateTime> readAt;
    Field<int64_t> rowid;

    static ConversationsCompanion insert(QString id, QString participantId);
    Columns toColumns() const;
    QString debugText() const;
};

struct MediaFilesCompanion {
    Field<QString> storageKey, conversationId, messageId, filename;
    Field<int64_t> sizeBytes;
    Field<DateTime> savedAt;
    NullableField<QString> channelId;
    NullableField<DateTime> expiresAt;
    Field<int64_t> rowid;

    static MediaFilesCompanion insert(QString storageKey, QString filename, int64_t sizeBytes);
    Columns toColumns() const;
    QString debugText() const;
};

struct AttachmentUploadsCompanion {
    Field<QString> blobId, messageId, conversationId, surface;
    NullableField<QString> serverId, attachmentId, storageKey;
    Field<Blob> blobKey, described;
    Field<int64_t> cipherSize;
    NullableField<QString> uploadId;
    Field<int64_t> partSize;
    Field<QString> partsJson;
    NullableField<DateTime> committedExpiresAt, mintExpiresAt;
    Field<DateTime> stagedAt, deadlineAt;
    Field<int64_t> rowid;

    static AttachmentUploadsCompanion insert(QString blobId, QString messageId, QString conversationId, Blob blobKey,
                                             Blob described, int64_t cipherSize, DateTime deadlineAt);
    Columns toColumns() const;
    QString debugText() const;
};

struct FriendsCompanion {
    Field<QString> userId;
    NullableField<QString> username, avatarHash;
    Field<int64_t> rowid;

    static FriendsCompanion insert(QString userId);
    Columns toColumns() const;
    QString debugText() const;
};

struct FriendRequestsCompanion {
    Field<QString> userId;
    NullableField<QString> username, avatarHash;
    Field<QString> direction;
    Field<DateTime> createdAt;
    Field<int64_t> rowid;

    static FriendRequestsCompanion insert(QString userId, QString direction);
    Columns toColumns() const;
    QString debugText() const;
};

struct UserAudioPrefsCompanion {
    Field<QString> userId;
    Field<double> volume;
    Field<bool> muted;
    Field<int64_t> rowid;

    static UserAudioPrefsCompanion insert(QString userId);
    Columns toColumns() const;
    QString debugText() const;
};

}  // namespace kavru::storage
