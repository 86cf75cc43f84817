#pragma once

// Row types of the ten typed tables and their companions (partial rows).
//
// Each table's fields are listed once below, in column order, as
//   X(member, "column", Type, unit, show)
// and everything else is made from that list: the members of the row type
// and of its companion, reading a result row (`map`), the column values
// (`toColumns`), the JSON form and the debug text (rows.cpp).
//   unit: how a date-time column keeps its value: `seconds` (whole seconds)
//         or `ms` (milliseconds); `plain` for every other kind.
//   show: `plain`; `hidden` (message bodies: debug text gives only their
//         length, or for a companion that they are present); `secret`
//         (key bytes: left out of the JSON form).
// Bytes never appear in debug text, only their length.
//
// A row holds one stored row with typed fields. A companion holds, per
// column, an absent field (`std::nullopt`: not written), a present value,
// or for a nullable column a present empty value (written as NULL):
//   Field<T>         = std::optional<T>                  (absent | value)
//   NullableField<T> = std::optional<std::optional<T>>   (absent | NULL | value)
// A companion's fields are the row's, in order, followed by `rowid`.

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

// One field of a row type as its list describes it.
struct FieldSpec {
    enum class Unit { plain, seconds, ms };
    enum class Show { plain, hidden, secret };
    const char* name;    // the member's name, also its JSON key
    const char* column;  // the SQL column
    Unit unit;
    Show show;
};

// ------------------------------------------------------------ field lists

#define KAVRU_MESSAGE_FIELDS(X)                                               \
    X(id, "id", QString, plain, plain)                                        \
    X(conversationId, "conversation_id", QString, plain, plain)               \
    X(senderId, "sender_id", QString, plain, plain)                           \
    X(content, "content", QString, plain, hidden)                             \
    X(msgType, "msg_type", int64_t, plain, plain)                             \
    X(isMemory, "is_memory", bool, plain, plain)                              \
    X(unreadable, "unreadable", bool, plain, plain)                           \
    X(attachment, "attachment", std::optional<Blob>, plain, plain)            \
    X(forwarded, "forwarded", bool, plain, plain)                             \
    X(replyTo, "reply_to", std::optional<QString>, plain, plain)              \
    X(quoteAuthorId, "quote_author_id", std::optional<QString>, plain, plain) \
    X(quoteText, "quote_text", std::optional<QString>, plain, hidden)         \
    X(quoteKind, "quote_kind", std::optional<int64_t>, plain, plain)          \
    X(quoteFileName, "quote_file_name", std::optional<QString>, plain, plain) \
    X(quoteDeleted, "quote_deleted", bool, plain, plain)                      \
    X(editedAt, "edited_at", std::optional<DateTime>, ms, plain)              \
    X(deletedBy, "deleted_by", std::optional<MessageDeletedBy>, plain, plain) \
    X(createdAt, "created_at", DateTime, ms, plain)                           \
    X(status, "status", int64_t, plain, plain)

#define KAVRU_MESSAGE_REACTION_FIELDS(X)              \
    X(messageId, "message_id", QString, plain, plain) \
    X(reactorId, "reactor_id", QString, plain, plain) \
    X(emoji, "emoji", QString, plain, plain)          \
    X(serverTs, "server_ts", DateTime, ms, plain)     \
    X(reacted, "reacted", bool, plain, plain)         \
    X(waitingSince, "waiting_since", std::optional<DateTime>, ms, plain)

#define KAVRU_MEMORY_FIELDS(X)                                       \
    X(id, "id", QString, plain, plain)                               \
    X(conversationId, "conversation_id", QString, plain, plain)      \
    X(messageId, "message_id", std::optional<QString>, plain, plain) \
    X(contentEncrypted, "content_encrypted", Blob, plain, plain)     \
    X(tags, "tags", std::optional<QString>, plain, plain)            \
    X(createdAt, "created_at", DateTime, seconds, plain)             \
    X(syncedToCloud, "synced_to_cloud", bool, plain, plain)

#define KAVRU_OUTBOX_FIELDS(X)                                  \
    X(id, "id", QString, plain, plain)                          \
    X(conversationId, "conversation_id", QString, plain, plain) \
    X(ciphertext, "ciphertext", Blob, plain, plain)             \
    X(recipientIds, "recipient_ids", QString, plain, plain)     \
    X(retryCount, "retry_count", int64_t, plain, plain)         \
    X(queuedAt, "queued_at", DateTime, seconds, plain)

#define KAVRU_CONVERSATION_FIELDS(X)                                             \
    X(id, "id", QString, plain, plain)                                           \
    X(participantId, "participant_id", QString, plain, plain)                    \
    X(participantName, "participant_name", std::optional<QString>, plain, plain) \
    X(lastMessageAt, "last_message_at", std::optional<DateTime>, seconds, plain) \
    X(unreadCount, "unread_count", int64_t, plain, plain)                        \
    X(convType, "conv_type", QString, plain, plain)                              \
    X(memberIdsJson, "member_ids_json", std::optional<QString>, plain, plain)    \
    X(groupName, "group_name", std::optional<QString>, plain, plain)             \
    X(memberCount, "member_count", int64_t, plain, plain)                        \
    X(groupAdminId, "group_admin_id", std::optional<QString>, plain, plain)      \
    X(readAt, "read_at", std::optional<DateTime>, ms, plain)

#define KAVRU_MEDIA_FILE_FIELDS(X)                                   \
    X(storageKey, "storage_key", QString, plain, plain)              \
    X(conversationId, "conversation_id", QString, plain, plain)      \
    X(messageId, "message_id", QString, plain, plain)                \
    X(filename, "filename", QString, plain, plain)                   \
    X(sizeBytes, "size_bytes", int64_t, plain, plain)                \
    X(savedAt, "saved_at", DateTime, seconds, plain)                 \
    X(channelId, "channel_id", std::optional<QString>, plain, plain) \
    X(expiresAt, "expires_at", std::optional<DateTime>, seconds, plain)

#define KAVRU_ATTACHMENT_UPLOAD_FIELDS(X)                                                  \
    X(blobId, "blob_id", QString, plain, plain)                                            \
    X(messageId, "message_id", QString, plain, plain)                                      \
    X(conversationId, "conversation_id", QString, plain, plain)                            \
    X(surface, "surface", QString, plain, plain)                                           \
    X(serverId, "server_id", std::optional<QString>, plain, plain)                         \
    X(attachmentId, "attachment_id", std::optional<QString>, plain, plain)                 \
    X(storageKey, "storage_key", std::optional<QString>, plain, plain)                     \
    X(blobKey, "blob_key", Blob, plain, secret)                                            \
    X(described, "described", Blob, plain, plain)                                          \
    X(cipherSize, "cipher_size", int64_t, plain, plain)                                    \
    X(uploadId, "upload_id", std::optional<QString>, plain, plain)                         \
    X(partSize, "part_size", int64_t, plain, plain)                                        \
    X(partsJson, "parts_json", QString, plain, plain)                                      \
    X(committedExpiresAt, "committed_expires_at", std::optional<DateTime>, seconds, plain) \
    X(mintExpiresAt, "mint_expires_at", std::optional<DateTime>, seconds, plain)           \
    X(stagedAt, "staged_at", DateTime, seconds, plain)                                     \
    X(deadlineAt, "deadline_at", DateTime, seconds, plain)

#define KAVRU_FRIEND_FIELDS(X)                                    \
    X(userId, "user_id", QString, plain, plain)                   \
    X(username, "username", std::optional<QString>, plain, plain) \
    X(avatarHash, "avatar_hash", std::optional<QString>, plain, plain)

#define KAVRU_FRIEND_REQUEST_FIELDS(X)                                 \
    X(userId, "user_id", QString, plain, plain)                        \
    X(username, "username", std::optional<QString>, plain, plain)      \
    X(avatarHash, "avatar_hash", std::optional<QString>, plain, plain) \
    X(direction, "direction", QString, plain, plain)                   \
    X(createdAt, "created_at", DateTime, seconds, plain)

#define KAVRU_USER_AUDIO_PREF_FIELDS(X)         \
    X(userId, "user_id", QString, plain, plain) \
    X(volume, "volume", double, plain, plain)   \
    X(muted, "muted", bool, plain, plain)

// ------------------------------------------------- what a list produces

#define KAVRU_ROW_MEMBER(member, column, Type, unit, show) Type member{};
#define KAVRU_COMPANION_MEMBER(member, column, Type, unit, show) Field<Type> member;
#define KAVRU_FIELD_VISIT(member, column, Type, unit, show) \
    visit(FieldSpec{#member, column, FieldSpec::Unit::unit, FieldSpec::Show::show}, &Self::member);

// Calls `visit(fieldSpec, &Type::member)` for each field in column order.
#define KAVRU_FIELDS_OF(Type, FIELDS)               \
    using Self = Type;                              \
    static constexpr const char* kTypeName = #Type; \
    template <class V>                              \
    static void fields(V&& visit) {                 \
        FIELDS(KAVRU_FIELD_VISIT)                   \
        visitExtra(visit);                          \
    }

// The members and operations of a row type.
#define KAVRU_ROW(Type, FIELDS)                                          \
    FIELDS(KAVRU_ROW_MEMBER)                                             \
    KAVRU_FIELDS_OF(Type, FIELDS)                                        \
    template <class V>                                                   \
    static void visitExtra(V&) {}                                        \
    bool operator==(const Type&) const = default;                        \
    static Type map(const Statement& row, const char* prefix = nullptr); \
    Columns toColumns() const;                                           \
    Json toJson() const;                                                 \
    QString debugText() const;

// The members and operations of a companion: the row's fields, then `rowid`.
#define KAVRU_COMPANION(Type, FIELDS)                                                                     \
    FIELDS(KAVRU_COMPANION_MEMBER)                                                                        \
    Field<int64_t> rowid;                                                                                 \
    KAVRU_FIELDS_OF(Type, FIELDS)                                                                         \
    template <class V>                                                                                    \
    static void visitExtra(V& visit) {                                                                    \
        visit(FieldSpec{"rowid", "rowid", FieldSpec::Unit::plain, FieldSpec::Show::plain}, &Self::rowid); \
    }                                                                                                     \
    bool operator==(const Type&) const = default;                                                         \
    /* Each field present in `changes` replaces this one's; the others stay. */                           \
    Type copyWith(const Type& changes) const;                                                             \
    Columns toColumns() const;                                                                            \
    QString debugText() const;

// ------------------------------------------------------------------ rows

struct Message {
    KAVRU_ROW(Message, KAVRU_MESSAGE_FIELDS)
};

struct MessageReaction {
    KAVRU_ROW(MessageReaction, KAVRU_MESSAGE_REACTION_FIELDS)
};

struct Memory {
    KAVRU_ROW(Memory, KAVRU_MEMORY_FIELDS)
};

struct OutboxData {
    KAVRU_ROW(OutboxData, KAVRU_OUTBOX_FIELDS)
};

struct Conversation {
    KAVRU_ROW(Conversation, KAVRU_CONVERSATION_FIELDS)
};

struct MediaFile {
    KAVRU_ROW(MediaFile, KAVRU_MEDIA_FILE_FIELDS)
    // The media store hands a file to a new owner.
    MediaFile copyWith(std::optional<QString> newConversationId, std::optional<QString> newMessageId) const;
};

struct AttachmentUpload {
    KAVRU_ROW(AttachmentUpload, KAVRU_ATTACHMENT_UPLOAD_FIELDS)
};

struct Friend {
    KAVRU_ROW(Friend, KAVRU_FRIEND_FIELDS)
};

struct FriendRequest {
    KAVRU_ROW(FriendRequest, KAVRU_FRIEND_REQUEST_FIELDS)
};

struct UserAudioPref {
    KAVRU_ROW(UserAudioPref, KAVRU_USER_AUDIO_PREF_FIELDS)
};

// Equal rows hash equally; byte fields hash by their content.
size_t qHash(const Message& v, size_t seed = 0);
size_t qHash(const Memory& v, size_t seed = 0);
size_t qHash(const OutboxData& v, size_t seed = 0);
size_t qHash(const Conversation& v, size_t seed = 0);
size_t qHash(const MediaFile& v, size_t seed = 0);
size_t qHash(const AttachmentUpload& v, size_t seed = 0);

// ------------------------------------------------------------ companions
// `insert` takes the fields a new row requires; the others stay absent.

struct MessagesCompanion {
    KAVRU_COMPANION(MessagesCompanion, KAVRU_MESSAGE_FIELDS)
    static MessagesCompanion insert(QString id, QString conversationId, QString senderId, QString content,
                                    int64_t msgType, int64_t status);
};

struct MessageReactionsCompanion {
    KAVRU_COMPANION(MessageReactionsCompanion, KAVRU_MESSAGE_REACTION_FIELDS)
    static MessageReactionsCompanion insert(QString messageId, QString reactorId, QString emoji, DateTime serverTs,
                                            bool reacted);
};

struct OutboxCompanion {
    KAVRU_COMPANION(OutboxCompanion, KAVRU_OUTBOX_FIELDS)
    static OutboxCompanion insert(QString id, QString conversationId, Blob ciphertext, QString recipientIds);
};

struct ConversationsCompanion {
    KAVRU_COMPANION(ConversationsCompanion, KAVRU_CONVERSATION_FIELDS)
    static ConversationsCompanion insert(QString id, QString participantId);
};

struct MediaFilesCompanion {
    KAVRU_COMPANION(MediaFilesCompanion, KAVRU_MEDIA_FILE_FIELDS)
    static MediaFilesCompanion insert(QString storageKey, QString filename, int64_t sizeBytes);
};

struct AttachmentUploadsCompanion {
    KAVRU_COMPANION(AttachmentUploadsCompanion, KAVRU_ATTACHMENT_UPLOAD_FIELDS)
    static AttachmentUploadsCompanion insert(QString blobId, QString messageId, QString conversationId, Blob blobKey,
                                             Blob described, int64_t cipherSize, DateTime deadlineAt);
};

struct FriendsCompanion {
    KAVRU_COMPANION(FriendsCompanion, KAVRU_FRIEND_FIELDS)
    static FriendsCompanion insert(QString userId);
};

struct FriendRequestsCompanion {
    KAVRU_COMPANION(FriendRequestsCompanion, KAVRU_FRIEND_REQUEST_FIELDS)
    static FriendRequestsCompanion insert(QString userId, QString direction);
};

struct UserAudioPrefsCompanion {
    KAVRU_COMPANION(UserAudioPrefsCompanion, KAVRU_USER_AUDIO_PREF_FIELDS)
    static UserAudioPrefsCompanion insert(QString userId);
};

}  // namespace kavru::storage

// The lists did their work above; `Row::fields` walks them from here on.
#undef KAVRU_MESSAGE_FIELDS
#undef KAVRU_MESSAGE_REACTION_FIELDS
#undef KAVRU_MEMORY_FIELDS
#undef KAVRU_OUTBOX_FIELDS
#undef KAVRU_CONVERSATION_FIELDS
#undef KAVRU_MEDIA_FILE_FIELDS
#undef KAVRU_ATTACHMENT_UPLOAD_FIELDS
#undef KAVRU_FRIEND_FIELDS
#undef KAVRU_FRIEND_REQUEST_FIELDS
#undef KAVRU_USER_AUDIO_PREF_FIELDS
#undef KAVRU_ROW_MEMBER
#undef KAVRU_COMPANION_MEMBER
#undef KAVRU_FIELD_VISIT
#undef KAVRU_FIELDS_OF
#undef KAVRU_ROW
#undef KAVRU_COMPANION
