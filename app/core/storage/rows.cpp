#include "core/storage/rows.h"

#include <QHash>
#include <QStringList>

namespace kavru::storage {

QString deletedByName(MessageDeletedBy v) {
    return v == MessageDeletedBy::author ? QStringLiteral("author") : QStringLiteral("moderator");
}

MessageDeletedBy deletedByFromName(const QString& name) {
    if (name == QLatin1String("author")) return MessageDeletedBy::author;
    if (name == QLatin1String("moderator")) return MessageDeletedBy::moderator;
    throw DataError("unknown deleted_by value");
}

namespace {
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
}  // namespace

int64_t toEpochMs(const DateTime& t) {
    return t.toMSecsSinceEpoch();
}
int64_t toEpochSeconds(const DateTime& t) {
    return floorDiv(t.toMSecsSinceEpoch(), 1000);
}
DateTime fromEpochMs(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}
DateTime fromEpochSeconds(int64_t s) {
    return QDateTime::fromSecsSinceEpoch(s, Qt::UTC);
}

namespace {

// ------------------------------------------------------------ reading rows

struct Reader {
    const Statement& s;
    const char* prefix;

    int idx(const char* name) const {
        if (!prefix) return s.requireColumn(name);
        // Prefixed names are built per call; they are rare (joins only).
        const std::string full = std::string(prefix) + "." + name;
        const int i = s.columnIndex(full.c_str());
        if (i < 0) throw DataError("result has no column " + full);
        return i;
    }
    [[noreturn]] void nullIn(const char* name) const {
        throw DataError(std::string("NULL read from NOT NULL column ") + name);
    }
    int need(const char* name) const {
        const int i = idx(name);
        if (s.isNull(i)) nullIn(name);
        return i;
    }
    QString text(const char* n) const { return s.text(need(n)); }
    std::optional<QString> optText(const char* n) const {
        const int i = idx(n);
        return s.isNull(i) ? std::nullopt : std::optional<QString>(s.text(i));
    }
    int64_t integer(const char* n) const { return s.integer(need(n)); }
    std::optional<int64_t> optInteger(const char* n) const {
        const int i = idx(n);
        return s.isNull(i) ? std::nullopt : std::optional<int64_t>(s.integer(i));
    }
    double real(const char* n) const { return s.real(need(n)); }
    bool boolean(const char* n) const { return s.integer(need(n)) != 0; }
    Blob blob(const char* n) const { return s.blob(need(n)); }
    std::optional<Blob> optBlob(const char* n) const {
        const int i = idx(n);
        return s.isNull(i) ? std::nullopt : std::optional<Blob>(s.blob(i));
    }
    DateTime seconds(const char* n) const { return fromEpochSeconds(integer(n)); }
    std::optional<DateTime> optSeconds(const char* n) const {
        auto v = optInteger(n);
        return v ? std::optional<DateTime>(fromEpochSeconds(*v)) : std::nullopt;
    }
    DateTime ms(const char* n) const { return fromEpochMs(integer(n)); }
    std::optional<DateTime> optMs(const char* n) const {
        auto v = optInteger(n);
        return v ? std::optional<DateTime>(fromEpochMs(*v)) : std::nullopt;
    }
    std::optional<MessageDeletedBy> optDeletedBy(const char* n) const {
        auto v = optText(n);
        return v ? std::optional<MessageDeletedBy>(deletedByFromName(*v)) : std::nullopt;
    }
};

// ----------------------------------------------------------- column values

SqlValue sql(const QString& v) {
    return v;
}
SqlValue sql(int64_t v) {
    return v;
}
SqlValue sql(bool v) {
    return int64_t(v ? 1 : 0);
}
SqlValue sql(double v) {
    return v;
}
SqlValue sql(const Blob& v) {
    return v;
}
SqlValue sql(MessageDeletedBy v) {
    return deletedByName(v);
}
SqlValue sqlSec(const DateTime& v) {
    return toEpochSeconds(v);
}
SqlValue sqlMs(const DateTime& v) {
    return toEpochMs(v);
}

// Row fields: optional fields that are empty are left out.
template <class T>
void row(Columns& c, const char* n, const T& v) {
    c.emplace_back(n, sql(v));
}
template <class T>
void row(Columns& c, const char* n, const std::optional<T>& v) {
    if (v) c.emplace_back(n, sql(*v));
}
void rowSec(Columns& c, const char* n, const DateTime& v) {
    c.emplace_back(n, sqlSec(v));
}
void rowSec(Columns& c, const char* n, const std::optional<DateTime>& v) {
    if (v) c.emplace_back(n, sqlSec(*v));
}
void rowMs(Columns& c, const char* n, const DateTime& v) {
    c.emplace_back(n, sqlMs(v));
}
void rowMs(Columns& c, const char* n, const std::optional<DateTime>& v) {
    if (v) c.emplace_back(n, sqlMs(*v));
}

// Companion fields: absent fields are left out, present-null writes NULL.
template <class T>
void put(Columns& c, const char* n, const Field<T>& f) {
    if (f) c.emplace_back(n, sql(*f));
}
template <class T>
void put(Columns& c, const char* n, const NullableField<T>& f) {
    if (f) c.emplace_back(n, *f ? sql(**f) : SqlValue{});
}
void putSec(Columns& c, const char* n, const Field<DateTime>& f) {
    if (f) c.emplace_back(n, sqlSec(*f));
}
void putSec(Columns& c, const char* n, const NullableField<DateTime>& f) {
    if (f) c.emplace_back(n, *f ? sqlSec(**f) : SqlValue{});
}
void putMs(Columns& c, const char* n, const Field<DateTime>& f) {
    if (f) c.emplace_back(n, sqlMs(*f));
}
void putMs(Columns& c, const char* n, const NullableField<DateTime>& f) {
    if (f) c.emplace_back(n, *f ? sqlMs(**f) : SqlValue{});
}

// ----------------------------------------------------------------- JSON

Json js(const QString& v) {
    return v.toStdString();
}
Json js(int64_t v) {
    return v;
}
Json js(bool v) {
    return v;
}
Json js(double v) {
    return v;
}
Json js(const Blob& v) {
    Json a = Json::array();
    for (uint8_t b : v) a.push_back(int(b));
    return a;
}
Json js(const DateTime& v) {
    return toEpochMs(v);
}
Json js(MessageDeletedBy v) {
    return deletedByName(v).toStdString();
}
template <class T>
Json js(const std::optional<T>& v) {
    return v ? js(*v) : Json(nullptr);
}

// ------------------------------------------------------------ debug text
// Key bytes, ciphertexts and message bodies never appear in debug text.

QString dt(const QString& v) {
    return v;
}
QString dt(int64_t v) {
    return QString::number(v);
}
QString dt(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
QString dt(double v) {
    return QString::number(v);
}
QString dt(const Blob& v) {
    return QStringLiteral("<%1 bytes>").arg(v.size());
}
QString dt(const DateTime& v) {
    return v.toString(Qt::ISODateWithMs);
}
QString dt(MessageDeletedBy v) {
    return deletedByName(v);
}
template <class T>
QString dt(const std::optional<T>& v) {
    return v ? dt(*v) : QStringLiteral("null");
}
QString redactedText(const QString& v) {
    return QStringLiteral("<%1 chars>").arg(v.size());
}
QString redactedText(const std::optional<QString>& v) {
    return v ? redactedText(*v) : QStringLiteral("null");
}

struct Debug {
    QString type;
    QStringList parts;
    template <class T>
    Debug& f(const char* name, const T& v) {
        parts << QStringLiteral("%1: %2").arg(QLatin1String(name), dt(v));
        return *this;
    }
    template <class T>
    Debug& hidden(const char* name, const T& v) {
        parts << QStringLiteral("%1: %2").arg(QLatin1String(name), redactedText(v));
        return *this;
    }
    QString str() const { return type + '(' + parts.join(QStringLiteral(", ")) + ')'; }
};

// Companion debug: absent fields shown as "absent".
template <class T>
QString cdt(const Field<T>& f) {
    return f ? dt(*f) : QStringLiteral("absent");
}
template <class T>
QString cdt(const NullableField<T>& f) {
    return f ? dt(*f) : QStringLiteral("absent");
}
struct CDebug {
    QString type;
    QStringList parts;
    template <class F>
    CDebug& f(const char* name, const F& v) {
        parts << QStringLiteral("%1: %2").arg(QLatin1String(name), cdt(v));
        return *this;
    }
    template <class F>
    CDebug& hidden(const char* name, const F& v) {
        parts << QStringLiteral("%1: %2").arg(QLatin1String(name),
                                              v ? QStringLiteral("<redacted>") : QStringLiteral("absent"));
        return *this;
    }
    QString str() const { return type + '(' + parts.join(QStringLiteral(", ")) + ')'; }
};

// ------------------------------------------------------------------ hashing

size_t h(const QString& v, size_t s) {
    return ::qHash(v, s);
}
size_t h(int64_t v, size_t s) {
    return ::qHash(static_cast<qint64>(v), s);
}
size_t h(bool v, size_t s) {
    return ::qHash(v, s);
}
size_t h(const Blob& v, size_t s) {
    return ::qHashBits(v.data(), v.size(), s);
}
size_t h(const DateTime& v, size_t s) {
    return ::qHash(static_cast<qint64>(v.toMSecsSinceEpoch()), s);
}
size_t h(MessageDeletedBy v, size_t s) {
    return ::qHash(static_cast<int>(v), s);
}
template <class T>
size_t h(const std::optional<T>& v, size_t s) {
    return v ? h(*v, s ^ 0x9e3779b9u) : ::qHash(0, s);
}
template <class... T>
size_t combine(size_t seed, const T&... v) {
    QtPrivate::QHashCombine c;
    ((seed = c(seed, h(v, 0))), ...);
    return seed;
}

}  // namespace

// ====================================================================== Message

Message Message::map(const Statement& s, const char* prefix) {
    Reader r{s, prefix};
    Message m;
    m.id = r.text("id");
    m.conversationId = r.text("conversation_id");
    m.senderId = r.text("sender_id");
    m.content = r.text("content");
    m.msgType = r.integer("msg_type");
    m.isMemory = r.boolean("is_memory");
    m.unreadable = r.boolean("unreadable");
    m.attachment = r.optBlob("attachment");
    m.forwarded = r.boolean("forwarded");
    m.replyTo = r.optText("reply_to");
    m.quoteAuthorId = r.optText("quote_author_id");
    m.quoteText = r.optText("quote_text");
    m.quoteKind = r.optInteger("quote_kind");
    m.quoteFileName = r.optText("quote_file_name");
    m.quoteDeleted = r.boolean("quote_deleted");
    m.editedAt = r.optMs("edited_at");
    m.deletedBy = r.optDeletedBy("deleted_by");
    m.createdAt = r.ms("created_at");
    m.status = r.integer("status");
    return m;
}

Columns Message::toColumns() const {
    Columns c;
    row(c, "id", id);
    row(c, "conversation_id", conversationId);
    row(c, "sender_id", senderId);
    row(c, "content", content);
    row(c, "msg_type", msgType);
    row(c, "is_memory", isMemory);
    row(c, "unreadable", unreadable);
    row(c, "attachment", attachment);
    row(c, "forwarded", forwarded);
    row(c, "reply_to", replyTo);
    row(c, "quote_author_id", quoteAuthorId);
    row(c, "quote_text", quoteText);
    row(c, "quote_kind", quoteKind);
    row(c, "quote_file_name", quoteFileName);
    row(c, "quote_deleted", quoteDeleted);
    rowMs(c, "edited_at", editedAt);
    row(c, "deleted_by", deletedBy);
    rowMs(c, "created_at", createdAt);
    row(c, "status", status);
    return c;
}

Json Message::toJson() const {
    Json j = Json::object();
    j["id"] = js(id);
    j["conversationId"] = js(conversationId);
    j["senderId"] = js(senderId);
    j["content"] = js(content);
    j["msgType"] = js(msgType);
    j["isMemory"] = js(isMemory);
    j["unreadable"] = js(unreadable);
    j["attachment"] = js(attachment);
    j["forwarded"] = js(forwarded);
    j["replyTo"] = js(replyTo);
    j["quoteAuthorId"] = js(quoteAuthorId);
    j["quoteText"] = js(quoteText);
    j["quoteKind"] = js(quoteKind);
    j["quoteFileName"] = js(quoteFileName);
    j["quoteDeleted"] = js(quoteDeleted);
    j["editedAt"] = js(editedAt);
    j["deletedBy"] = js(deletedBy);
    j["createdAt"] = js(createdAt);
    j["status"] = js(status);
    return j;
}

QString Message::debugText() const {
    return Debug{"Message", {}}
        .f("id", id)
        .f("conversationId", conversationId)
        .f("senderId", senderId)
        .hidden("content", content)
        .f("msgType", msgType)
        .f("isMemory", isMemory)
        .f("unreadable", unreadable)
        .f("attachment", attachment)
        .f("forwarded", forwarded)
        .f("replyTo", replyTo)
        .f("quoteAuthorId", quoteAuthorId)
        .hidden("quoteText", quoteText)
        .f("quoteKind", quoteKind)
        .f("quoteFileName", quoteFileName)
        .f("quoteDeleted", quoteDeleted)
        .f("editedAt", editedAt)
        .f("deletedBy", deletedBy)
        .f("createdAt", createdAt)
        .f("status", status)
        .str();
}

size_t qHash(const Message& v, size_t seed) {
    return combine(seed, v.id, v.conversationId, v.senderId, v.content, v.msgType, v.isMemory, v.unreadable,
                   v.attachment, v.forwarded, v.replyTo, v.quoteAuthorId, v.quoteText, v.quoteKind, v.quoteFileName,
                   v.quoteDeleted, v.editedAt, v.deletedBy, v.createdAt, v.status);
}

// ============================================================ MessageReaction

MessageReaction MessageReaction::map(const Statement& s, const char* prefix) {
    Reader r{s, prefix};
    return MessageReaction{r.text("message_id"), r.text("reactor_id"), r.text("emoji"),
                           r.ms("server_ts"),    r.boolean("reacted"), r.optMs("waiting_since")};
}

Columns MessageReaction::toColumns() const {
    Columns c;
    row(c, "message_id", messageId);
    row(c, "reactor_id", reactorId);
    row(c, "emoji", emoji);
    rowMs(c, "server_ts", serverTs);
    row(c, "reacted", reacted);
    rowMs(c, "waiting_since", waitingSince);
    return c;
}

Json MessageReaction::toJson() const {
    Json j = Json::object();
    j["messageId"] = js(messageId);
    j["reactorId"] = js(reactorId);
    j["emoji"] = js(emoji);
    j["serverTs"] = js(serverTs);
    j["reacted"] = js(reacted);
    j["waitingSince"] = js(waitingSince);
    return j;
}

QString MessageReaction::debugText() const {
    return Debug{"MessageReaction", {}}
        .f("messageId", messageId)
        .f("reactorId", reactorId)
        .f("emoji", emoji)
        .f("serverTs", serverTs)
        .f("reacted", reacted)
        .f("waitingSince", waitingSince)
        .str();
}

// ====================================================================== Memory

Memory Memory::map(const Statement& s, const char* prefix) {
    Reader r{s, prefix};
    return Memory{
        r.text("id"),      r.text("conversation_id"), r.optText("message_id"),     r.blob("content_encrypted"),
        r.optText("tags"), r.seconds("created_at"),   r.boolean("synced_to_cloud")};
}

Columns Memory::toColumns() const {
    Columns c;
    row(c, "id", id);
    row(c, "conversation_id", conversationId);
    row(c, "message_id", messageId);
    row(c, "content_encrypted", contentEncrypted);
    row(c, "tags", tags);
    rowSec(c, "created_at", createdAt);
    row(c, "synced_to_cloud", syncedToCloud);
    return c;
}

Json Memory::toJson() const {
    Json j = Json::object();
    j["id"] = js(id);
    j["conversationId"] = js(conversationId);
    j["messageId"] = js(messageId);
    j["contentEncrypted"] = js(contentEncrypted);
    j["tags"] = js(tags);
    j["createdAt"] = js(createdAt);
    j["syncedToCloud"] = js(syncedToCloud);
    return j;
}

QString Memory::debugText() const {
    return Debug{"Memory", {}}
        .f("id", id)
        .f("conversationId", conversationId)
        .f("messageId", messageId)
        .f("contentEncrypted", contentEncrypted)
        .f("tags", tags)
        .f("createdAt", createdAt)
        .f("syncedToCloud", syncedToCloud)
        .str();
}

size_t qHash(const Memory& v, size_t seed) {
    return combine(seed, v.id, v.conversationId, v.messageId, v.contentEncrypted, v.tags, v.createdAt, v.syncedToCloud);
}

// ================================================================== OutboxData

OutboxData OutboxData::map(const Statement& s, const char* prefix) {
    Reader r{s, prefix};
    return OutboxData{r.text("id"),
                      r.text("conversation_id"),
                      r.blob("ciphertext"),
                      r.text("recipient_ids"),
                      r.integer("retry_count"),
                      r.seconds("queued_at")};
}

Columns OutboxData::toColumns() const {
    Columns c;
    row(c, "id", id);
    row(c, "conversation_id", conversationId);
    row(c, "ciphertext", ciphertext);
    row(c, "recipient_ids", recipientIds);
    row(c, "retry_count", retryCount);
    rowSec(c, "queued_at", queuedAt);
    return c;
}

Json OutboxData::toJson() const {
    Json j = Json::object();
    j["id"] = js(id);
    j["conversationId"] = js(conversationId);
    j["ciphertext"] = js(ciphertext);
    j["recipientIds"] = js(recipientIds);
    j["retryCount"] = js(retryCount);
    j["queuedAt"] = js(queuedAt);
    return j;
}

QString OutboxData::debugText() const {
    return Debug{"OutboxData", {}}
        .f("id", id)
        .f("conversationId", conversationId)
        .f("ciphertext", ciphertext)
        .f("recipientIds", recipientIds)
        .f("retryCount", retryCount)
        .f("queuedAt", queuedAt)
        .str();
}

size_t qHash(const OutboxData& v, size_t seed) {
    return combine(seed, v.id, v.conversationId, v.ciphertext, v.recipientIds, v.retryCount, v.queuedAt);
}

// ================================================================ Conversation

Conversation Conversation::map(const Statement& s, const char* prefix) {
    Reader r{s, prefix};
    Conversation c;
    c.id = r.text("id");
    c.participantId = r.text("participant_id");
    c.participantName = r.optText("participant_name");
    c.lastMessageAt = r.optSeconds("last_message_at");
    c.unreadCount = r.integer("unread_count");
    c.convType = r.text("conv_type");
    c.memberIdsJson = r.optText("member_ids_json");
    c.groupName = r.optText("group_name");
    c.memberCount = r.integer("member_count");
    c.groupAdminId = r.optText("group_admin_id");
    c.readAt = r.optMs("read_at");
    return c;
}

Columns Conversation::toColumns() const {
    Columns c;
    row(c, "id", id);
    row(c, "participant_id", participantId);
    row(c, "participant_name", participantName);
    rowSec(c, "last_message_at", lastMessageAt);
    row(c, "unread_count", unreadCount);
    row(c, "conv_type", convType);
    row(c, "member_ids_json", memberIdsJson);
    row(c, "group_name", groupName);
    row(c, "member_count", memberCount);
    row(c, "group_admin_id", groupAdminId);
    rowMs(c, "read_at", readAt);
    return c;
}

Json Conversation::toJson() const {
    Json j = Json::object();
    j["id"] = js(id);
    j["participantId"] = js(participantId);
    j["participantName"] = js(participantName);
    j["lastMessageAt"] = js(lastMessageAt);
    j["unreadCount"] = js(unreadCount);
    j["convType"] = js(convType);
    j["memberIdsJson"] = js(memberIdsJson);
    j["groupName"] = js(groupName);
    j["memberCount"] = js(memberCount);
    j["groupAdminId"] = js(groupAdminId);
    j["readAt"] = js(readAt);
    return j;
}

QString Conversation::debugText() const {
    return Debug{"Conversation", {}}
        .f("id", id)
        .f("participantId", participantId)
        .f("participantName", participantName)
        .f("lastMessageAt", lastMessageAt)
        .f("unreadCount", unreadCount)
        .f("convType", convType)
        .f("memberIdsJson", memberIdsJson)
        .f("groupName", groupName)
        .f("memberCount", memberCount)
        .f("groupAdminId", groupAdminId)
        .f("readAt", readAt)
        .str();
}

size_t qHash(const Conversation& v, size_t seed) {
    return combine(seed, v.id, v.participantId, v.participantName, v.lastMessageAt, v.unreadCount, v.convType,
                   v.memberIdsJson, v.groupName, v.memberCount, v.groupAdminId, v.readAt);
}

// =================================================================== MediaFile

MediaFile MediaFile::copyWith(std::optional<QString> newConversationId, std::optional<QString> newMessageId) const {
    MediaFile m = *this;
    if (newConversationId) m.conversationId = *newConversationId;
    if (newMessageId) m.messageId = *newMessageId;
    return m;
}

MediaFile MediaFile::map(const Statement& s, const char* prefix) {
    Reader r{s, prefix};
    return MediaFile{r.text("storage_key"),   r.text("conversation_id"), r.text("message_id"),
                     r.text("filename"),      r.integer("size_bytes"),   r.seconds("saved_at"),
                     r.optText("channel_id"), r.optSeconds("expires_at")};
}

Columns MediaFile::toColumns() const {
    Columns c;
    row(c, "storage_key", storageKey);
    row(c, "conversation_id", conversationId);
    row(c, "message_id", messageId);
    row(c, "filename", filename);
    row(c, "size_bytes", sizeBytes);
    rowSec(c, "saved_at", savedAt);
    row(c, "channel_id", channelId);
    rowSec(c, "expires_at", expiresAt);
    return c;
}

Json MediaFile::toJson() const {
    Json j = Json::object();
    j["storageKey"] = js(storageKey);
    j["conversationId"] = js(conversationId);
    j["messageId"] = js(messageId);
    j["filename"] = js(filename);
    j["sizeBytes"] = js(sizeBytes);
    j["savedAt"] = js(savedAt);
    j["channelId"] = js(channelId);
    j["expiresAt"] = js(expiresAt);
    return j;
}

QString MediaFile::debugText() const {
    return Debug{"MediaFile", {}}
        .f("storageKey", storageKey)
        .f("conversationId", conversationId)
        .f("messageId", messageId)
        .f("filename", filename)
        .f("sizeBytes", sizeBytes)
        .f("savedAt", savedAt)
        .f("channelId", channelId)
        .f("expiresAt", expiresAt)
        .str();
}

size_t qHash(const MediaFile& v, size_t seed) {
    return combine(seed, v.storageKey, v.conversationId, v.messageId, v.filename, v.sizeBytes, v.savedAt, v.channelId,
                   v.expiresAt);
}

// ============================================================ AttachmentUpload

AttachmentUpload AttachmentUpload::map(const Statement& s, const char* prefix) {
    Reader r{s, prefix};
    AttachmentUpload a;
    a.blobId = r.text("blob_id");
    a.messageId = r.text("message_id");
    a.conversationId = r.text("conversation_id");
    a.surface = r.text("surface");
    a.serverId = r.optText("server_id");
    a.attachmentId = r.optText("attachment_id");
    a.storageKey = r.optText("storage_key");
    a.blobKey = r.blob("blob_key");
    a.described = r.blob("described");
    a.cipherSize = r.integer("cipher_size");
    a.uploadId = r.optText("upload_id");
    a.partSize = r.integer("part_size");
    a.partsJson = r.text("parts_json");
    a.committedExpiresAt = r.optSeconds("committed_expires_at");
    a.mintExpiresAt = r.optSeconds("mint_expires_at");
    a.stagedAt = r.seconds("staged_at");
    a.deadlineAt = r.seconds("deadline_at");
    return a;
}

Columns AttachmentUpload::toColumns() const {
    Columns c;
    row(c, "blob_id", blobId);
    row(c, "message_id", messageId);
    row(c, "conversation_id", conversationId);
    row(c, "surface", surface);
    row(c, "server_id", serverId);
    row(c, "attachment_id", attachmentId);
    row(c, "storage_key", storageKey);
    row(c, "blob_key", blobKey);
    row(c, "described", described);
    row(c, "cipher_size", cipherSize);
    row(c, "upload_id", uploadId);
    row(c, "part_size", partSize);
    row(c, "parts_json", partsJson);
    rowSec(c, "committed_expires_at", committedExpiresAt);
    rowSec(c, "mint_expires_at", mintExpiresAt);
    rowSec(c, "staged_at", stagedAt);
    rowSec(c, "deadline_at", deadlineAt);
    return c;
}

Json AttachmentUpload::toJson() const {
    // The blob key is the attachment's secret; it never leaves in this form.
    Json j = Json::object();
    j["blobId"] = js(blobId);
    j["messageId"] = js(messageId);
    j["conversationId"] = js(conversationId);
    j["surface"] = js(surface);
    j["serverId"] = js(serverId);
    j["attachmentId"] = js(attachmentId);
    j["storageKey"] = js(storageKey);
    j["described"] = js(described);
    j["cipherSize"] = js(cipherSize);
    j["uploadId"] = js(uploadId);
    j["partSize"] = js(partSize);
    j["partsJson"] = js(partsJson);
    j["committedExpiresAt"] = js(committedExpiresAt);
    j["mintExpiresAt"] = js(mintExpiresAt);
    j["stagedAt"] = js(stagedAt);
    j["deadlineAt"] = js(deadlineAt);
    return j;
}

QString AttachmentUpload::debugText() const {
    return Debug{"AttachmentUpload", {}}
        .f("blobId", blobId)
        .f("messageId", messageId)
        .f("conversationId", conversationId)
        .f("surface", surface)
        .f("serverId", serverId)
        .f("attachmentId", attachmentId)
        .f("storageKey", storageKey)
        .f("blobKey", blobKey)
        .f("described", described)
        .f("cipherSize", cipherSize)
        .f("uploadId", uploadId)
        .f("partSize", partSize)
        .f("partsJson", partsJson)
        .f("committedExpiresAt", committedExpiresAt)
        .f("mintExpiresAt", mintExpiresAt)
        .f("stagedAt", stagedAt)
        .f("deadlineAt", deadlineAt)
        .str();
}

size_t qHash(const AttachmentUpload& v, size_t seed) {
    return combine(seed, v.blobId, v.messageId, v.conversationId, v.surface, v.serverId, v.attachmentId, v.storageKey,
                   v.blobKey, v.described, v.cipherSize, v.uploadId, v.partSize, v.partsJson, v.committedExpiresAt,
                   v.mintExpiresAt, v.stagedAt, v.deadlineAt);
}

// ============================================================ Friend and others

Friend Friend::map(const Statement& s, const char* prefix) {
    Reader r{s, prefix};
    return Friend{r.text("user_id"), r.optText("username"), r.optText("avatar_hash")};
}
Columns Friend::toColumns() const {
    Columns c;
    row(c, "user_id", userId);
    row(c, "username", username);
    row(c, "avatar_hash", avatarHash);
    return c;
}
Json Friend::toJson() const {
    Json j = Json::object();
    j["userId"] = js(userId);
    j["username"] = js(username);
    j["avatarHash"] = js(avatarHash);
    return j;
}
QString Friend::debugText() const {
    return Debug{"Friend", {}}.f("userId", userId).f("username", username).f("avatarHash", avatarHash).str();
}

FriendRequest FriendRequest::map(const Statement& s, const char* prefix) {
    Reader r{s, prefix};
    return FriendRequest{r.text("user_id"), r.optText("username"), r.optText("avatar_hash"), r.text("direction"),
                         r.seconds("created_at")};
}
Columns FriendRequest::toColumns() const {
    Columns c;
    row(c, "user_id", userId);
    row(c, "username", username);
    row(c, "avatar_hash", avatarHash);
    row(c, "direction", direction);
    rowSec(c, "created_at", createdAt);
    return c;
}
Json FriendRequest::toJson() const {
    Json j = Json::object();
    j["userId"] = js(userId);
    j["username"] = js(username);
    j["avatarHash"] = js(avatarHash);
    j["direction"] = js(direction);
    j["createdAt"] = js(createdAt);
    return j;
}
QString FriendRequest::debugText() const {
    return Debug{"FriendRequest", {}}
        .f("userId", userId)
        .f("username", username)
        .f("avatarHash", avatarHash)
        .f("direction", direction)
        .f("createdAt", createdAt)
        .str();
}

UserAudioPref UserAudioPref::map(const Statement& s, const char* prefix) {
    Reader r{s, prefix};
    return UserAudioPref{r.text("user_id"), r.real("volume"), r.boolean("muted")};
}
Columns UserAudioPref::toColumns() const {
    Columns c;
    row(c, "user_id", userId);
    row(c, "volume", volume);
    row(c, "muted", muted);
    return c;
}
Json UserAudioPref::toJson() const {
    Json j = Json::object();
    j["userId"] = js(userId);
    j["volume"] = js(volume);
    j["muted"] = js(muted);
    return j;
}
QString UserAudioPref::debugText() const {
    return Debug{"UserAudioPref", {}}.f("userId", userId).f("volume", volume).f("muted", muted).str();
}

// ================================================================== companions

MessagesCompanion MessagesCompanion::insert(QString id, QString conversationId, QString senderId, QString content,
                                            int64_t msgType, int64_t status) {
    MessagesCompanion c;
    c.id = std::move(id);
    c.conversationId = std::move(conversationId);
    c.senderId = std::move(senderId);
    c.content = std::move(content);
    c.msgType = msgType;
    c.status = status;
    return c;
}

MessagesCompanion MessagesCompanion::copyWith(const MessagesCompanion& x) const {
    MessagesCompanion c = *this;
    auto take = [](auto& dst, const auto& src) {
        if (src) dst = src;
    };
    take(c.id, x.id);
    take(c.conversationId, x.conversationId);
    take(c.senderId, x.senderId);
    take(c.content, x.content);
    take(c.msgType, x.msgType);
    take(c.isMemory, x.isMemory);
    take(c.unreadable, x.unreadable);
    take(c.attachment, x.attachment);
    take(c.forwarded, x.forwarded);
    take(c.replyTo, x.replyTo);
    take(c.quoteAuthorId, x.quoteAuthorId);
    take(c.quoteText, x.quoteText);
    take(c.quoteKind, x.quoteKind);
    take(c.quoteFileName, x.quoteFileName);
    take(c.quoteDeleted, x.quoteDeleted);
    take(c.editedAt, x.editedAt);
    take(c.deletedBy, x.deletedBy);
    take(c.createdAt, x.createdAt);
    take(c.status, x.status);
    take(c.rowid, x.rowid);
    return c;
}

Columns MessagesCompanion::toColumns() const {
    Columns c;
    put(c, "id", id);
    put(c, "conversation_id", conversationId);
    put(c, "sender_id", senderId);
    put(c, "content", content);
    put(c, "msg_type", msgType);
    put(c, "is_memory", isMemory);
    put(c, "unreadable", unreadable);
    put(c, "attachment", attachment);
    put(c, "forwarded", forwarded);
    put(c, "reply_to", replyTo);
    put(c, "quote_author_id", quoteAuthorId);
    put(c, "quote_text", quoteText);
    put(c, "quote_kind", quoteKind);
    put(c, "quote_file_name", quoteFileName);
    put(c, "quote_deleted", quoteDeleted);
    putMs(c, "edited_at", editedAt);
    put(c, "deleted_by", deletedBy);
    putMs(c, "created_at", createdAt);
    put(c, "status", status);
    put(c, "rowid", rowid);
    return c;
}

QString MessagesCompanion::debugText() const {
    return CDebug{"MessagesCompanion", {}}
        .f("id", id)
        .f("conversationId", conversationId)
        .f("senderId", senderId)
        .hidden("content", content)
        .f("msgType", msgType)
        .f("isMemory", isMemory)
        .f("unreadable", unreadable)
        .f("attachment", attachment)
        .f("forwarded", forwarded)
        .f("replyTo", replyTo)
        .f("quoteAuthorId", quoteAuthorId)
        .hidden("quoteText", quoteText)
        .f("quoteKind", quoteKind)
        .f("quoteFileName", quoteFileName)
        .f("quoteDeleted", quoteDeleted)
        .f("editedAt", editedAt)
        .f("deletedBy", deletedBy)
        .f("createdAt", createdAt)
        .f("status", status)
        .f("rowid", rowid)
        .str();
}

MessageReactionsCompanion MessageReactionsCompanion::insert(QString messageId, QString reactorId, QString emoji,
                                                            DateTime serverTs, bool reacted) {
    MessageReactionsCompanion c;
    c.messageId = std::move(messageId);
    c.reactorId = std::move(reactorId);
    c.emoji = std::move(emoji);
    c.serverTs = std::move(serverTs);
    c.reacted = reacted;
    return c;
}
Columns MessageReactionsCompanion::toColumns() const {
    Columns c;
    put(c, "message_id", messageId);
    put(c, "reactor_id", reactorId);
    put(c, "emoji", emoji);
    putMs(c, "server_ts", serverTs);
    put(c, "reacted", reacted);
    putMs(c, "waiting_since", waitingSince);
    put(c, "rowid", rowid);
    return c;
}
QString MessageReactionsCompanion::debugText() const {
    return CDebug{"MessageReactionsCompanion", {}}
        .f("messageId", messageId)
        .f("reactorId", reactorId)
        .f("emoji", emoji)
        .f("serverTs", serverTs)
        .f("reacted", reacted)
        .f("waitingSince", waitingSince)
        .f("rowid", rowid)
        .str();
}

OutboxCompanion OutboxCompanion::insert(QString id, QString conversationId, Blob ciphertext, QString recipientIds) {
    OutboxCompanion c;
    c.id = std::move(id);
    c.conversationId = std::move(conversationId);
    c.ciphertext = std::move(ciphertext);
    c.recipientIds = std::move(recipientIds);
    return c;
}
Columns OutboxCompanion::toColumns() const {
    Columns c;
    put(c, "id", id);
    put(c, "conversation_id", conversationId);
    put(c, "ciphertext", ciphertext);
    put(c, "recipient_ids", recipientIds);
    put(c, "retry_count", retryCount);
    putSec(c, "queued_at", queuedAt);
    put(c, "rowid", rowid);
    return c;
}
QString OutboxCompanion::debugText() const {
    return CDebug{"OutboxCompanion", {}}
        .f("id", id)
        .f("conversationId", conversationId)
        .f("ciphertext", ciphertext)
        .f("recipientIds", recipientIds)
        .f("retryCount", retryCount)
        .f("queuedAt", queuedAt)
        .f("rowid", rowid)
        .str();
}

ConversationsCompanion ConversationsCompanion::insert(QString id, QString participantId) {
    ConversationsCompanion c;
    c.id = std::move(id);
    c.participantId = std::move(participantId);
    return c;
}
Columns ConversationsCompanion::toColumns() const {
    Columns c;
    put(c, "id", id);
    put(c, "participant_id", participantId);
    put(c, "participant_name", participantName);
    putSec(c, "last_message_at", lastMessageAt);
    put(c, "unread_count", unreadCount);
    put(c, "conv_type", convType);
    put(c, "member_ids_json", memberIdsJson);
    put(c, "group_name", groupName);
    put(c, "member_count", memberCount);
    put(c, "group_admin_id", groupAdminId);
    putMs(c, "read_at", readAt);
    put(c, "rowid", rowid);
    return c;
}
QString ConversationsCompanion::debugText() const {
    return CDebug{"ConversationsCompanion", {}}
        .f("id", id)
        .f("participantId", participantId)
        .f("participantName", participantName)
        .f("lastMessageAt", lastMessageAt)
        .f("unreadCount", unreadCount)
        .f("convType", convType)
        .f("memberIdsJson", memberIdsJson)
        .f("groupName", groupName)
        .f("memberCount", memberCount)
        .f("groupAdminId", groupAdminId)
        .f("readAt", readAt)
        .f("rowid", rowid)
        .str();
}

MediaFilesCompanion MediaFilesCompanion::insert(QString storageKey, QString filename, int64_t sizeBytes) {
    MediaFilesCompanion c;
    c.storageKey = std::move(storageKey);
    c.filename = std::move(filename);
    c.sizeBytes = sizeBytes;
    return c;
}
Columns MediaFilesCompanion::toColumns() const {
    Columns c;
    put(c, "storage_key", storageKey);
    put(c, "conversation_id", conversationId);
    put(c, "message_id", messageId);
    put(c, "filename", filename);
    put(c, "size_bytes", sizeBytes);
    putSec(c, "saved_at", savedAt);
    put(c, "channel_id", channelId);
    putSec(c, "expires_at", expiresAt);
    put(c, "rowid", rowid);
    return c;
}
QString MediaFilesCompanion::debugText() const {
    return CDebug{"MediaFilesCompanion", {}}
        .f("storageKey", storageKey)
        .f("conversationId", conversationId)
        .f("messageId", messageId)
        .f("filename", filename)
        .f("sizeBytes", sizeBytes)
        .f("savedAt", savedAt)
        .f("channelId", channelId)
        .f("expiresAt", expiresAt)
        .f("rowid", rowid)
        .str();
}

AttachmentUploadsCompanion AttachmentUploadsCompanion::insert(QString blobId, QString messageId, QString conversationId,
                                                              Blob blobKey, Blob described, int64_t cipherSize,
                                                              DateTime deadlineAt) {
    AttachmentUploadsCompanion c;
    c.blobId = std::move(blobId);
    c.messageId = std::move(messageId);
    c.conversationId = std::move(conversationId);
    c.blobKey = std::move(blobKey);
    c.described = std::move(described);
    c.cipherSize = cipherSize;
    c.deadlineAt = std::move(deadlineAt);
    return c;
}
Columns AttachmentUploadsCompanion::toColumns() const {
    Columns c;
    put(c, "blob_id", blobId);
    put(c, "message_id", messageId);
    put(c, "conversation_id", conversationId);
    put(c, "surface", surface);
    put(c, "server_id", serverId);
    put(c, "attachment_id", attachmentId);
    put(c, "storage_key", storageKey);
    put(c, "blob_key", blobKey);
    put(c, "described", described);
    put(c, "cipher_size", cipherSize);
    put(c, "upload_id", uploadId);
    put(c, "part_size", partSize);
    put(c, "parts_json", partsJson);
    putSec(c, "committed_expires_at", committedExpiresAt);
    putSec(c, "mint_expires_at", mintExpiresAt);
    putSec(c, "staged_at", stagedAt);
    putSec(c, "deadline_at", deadlineAt);
    put(c, "rowid", rowid);
    return c;
}
QString AttachmentUploadsCompanion::debugText() const {
    return CDebug{"AttachmentUploadsCompanion", {}}
        .f("blobId", blobId)
        .f("messageId", messageId)
        .f("conversationId", conversationId)
        .f("surface", surface)
        .f("serverId", serverId)
        .f("attachmentId", attachmentId)
        .f("storageKey", storageKey)
        .f("blobKey", blobKey)
        .f("described", described)
        .f("cipherSize", cipherSize)
        .f("uploadId", uploadId)
        .f("partSize", partSize)
        .f("partsJson", partsJson)
        .f("committedExpiresAt", committedExpiresAt)
        .f("mintExpiresAt", mintExpiresAt)
        .f("stagedAt", stagedAt)
        .f("deadlineAt", deadlineAt)
        .f("rowid", rowid)
        .str();
}

FriendsCompanion FriendsCompanion::insert(QString userId) {
    FriendsCompanion c;
    c.userId = std::move(userId);
    return c;
}
Columns FriendsCompanion::toColumns() const {
    Columns c;
    put(c, "user_id", userId);
    put(c, "username", username);
    put(c, "avatar_hash", avatarHash);
    put(c, "rowid", rowid);
    return c;
}
QString FriendsCompanion::debugText() const {
    return CDebug{"FriendsCompanion", {}}
        .f("userId", userId)
        .f("username", username)
        .f("avatarHash", avatarHash)
        .f("rowid", rowid)
        .str();
}

FriendRequestsCompanion FriendRequestsCompanion::insert(QString userId, QString direction) {
    FriendRequestsCompanion c;
    c.userId = std::move(userId);
    c.direction = std::move(direction);
    return c;
}
Columns FriendRequestsCompanion::toColumns() const {
    Columns c;
    put(c, "user_id", userId);
    put(c, "username", username);
    put(c, "avatar_hash", avatarHash);
    put(c, "direction", direction);
    putSec(c, "created_at", createdAt);
    put(c, "rowid", rowid);
    return c;
}
QString FriendRequestsCompanion::debugText() const {
    return CDebug{"FriendRequestsCompanion", {}}
        .f("userId", userId)
        .f("username", username)
        .f("avatarHash", avatarHash)
        .f("direction", direction)
        .f("createdAt", createdAt)
        .f("rowid", rowid)
        .str();
}

UserAudioPrefsCompanion UserAudioPrefsCompanion::insert(QString userId) {
    UserAudioPrefsCompanion c;
    c.userId = std::move(userId);
    return c;
}
Columns UserAudioPrefsCompanion::toColumns() const {
    Columns c;
    put(c, "user_id", userId);
    put(c, "volume", volume);
    put(c, "muted", muted);
    put(c, "rowid", rowid);
    return c;
}
QString UserAudioPrefsCompanion::debugText() const {
    return CDebug{"UserAudioPrefsCompanion", {}}
        .f("userId", userId)
        .f("volume", volume)
        .f("muted", muted)
        .f("rowid", rowid)
        .str();
}

}  // namespace kavru::storage
