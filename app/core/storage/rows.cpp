#include "core/storage/rows.h"

#include <QHash>
#include <QStringList>

#include <string>
#include <type_traits>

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

using Unit = FieldSpec::Unit;
using Show = FieldSpec::Show;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// ------------------------------------------------------------ reading rows

struct Reader {
    const Statement& s;
    const char* prefix;

    int index(const char* name) const {
        if (!prefix) return s.requireColumn(name);
        // Prefixed names are built per call; they are rare (joins only).
        const std::string full = std::string(prefix) + "." + name;
        const int i = s.columnIndex(full.c_str());
        if (i < 0) throw DataError("result has no column " + full);
        return i;
    }

    void read(int i, const FieldSpec&, QString& v) const { v = s.text(i); }
    void read(int i, const FieldSpec&, int64_t& v) const { v = s.integer(i); }
    void read(int i, const FieldSpec&, double& v) const { v = s.real(i); }
    void read(int i, const FieldSpec&, bool& v) const { v = s.integer(i) != 0; }
    void read(int i, const FieldSpec&, Blob& v) const { v = s.blob(i); }
    void read(int i, const FieldSpec& f, DateTime& v) const {
        v = f.unit == Unit::ms ? fromEpochMs(s.integer(i)) : fromEpochSeconds(s.integer(i));
    }
    void read(int i, const FieldSpec&, MessageDeletedBy& v) const { v = deletedByFromName(s.text(i)); }

    // Nothing is defaulted: NULL in a NOT NULL column fails the read.
    template <class T>
    void field(const FieldSpec& f, T& v) const {
        const int i = index(f.column);
        if constexpr (IsOptional<T>::value) {
            if (s.isNull(i)) {
                v.reset();
            } else {
                read(i, f, v.emplace());
            }
        } else {
            if (s.isNull(i)) throw DataError(std::string("NULL read from NOT NULL column ") + f.column);
            read(i, f, v);
        }
    }
};

// ----------------------------------------------------------- column values

template <class T>
SqlValue sql(const FieldSpec& f, const T& v) {
    if constexpr (IsOptional<T>::value) {
        return v ? sql(f, *v) : SqlValue{};  // an empty nullable value is written as NULL
    } else if constexpr (std::is_same_v<T, bool>) {
        return int64_t(v ? 1 : 0);
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return f.unit == Unit::ms ? toEpochMs(v) : toEpochSeconds(v);
    } else if constexpr (std::is_same_v<T, MessageDeletedBy>) {
        return deletedByName(v);
    } else {
        return v;  // text, integer, real, bytes
    }
}

// ----------------------------------------------------------------- JSON

template <class T>
Json js(const T& v) {
    if constexpr (IsOptional<T>::value) {
        return v ? js(*v) : Json(nullptr);
    } else if constexpr (std::is_same_v<T, QString>) {
        return v.toStdString();
    } else if constexpr (std::is_same_v<T, Blob>) {
        Json a = Json::array();
        for (uint8_t b : v) a.push_back(int(b));
        return a;
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return toEpochMs(v);  // milliseconds, whatever the column keeps
    } else if constexpr (std::is_same_v<T, MessageDeletedBy>) {
        return deletedByName(v).toStdString();
    } else {
        return v;
    }
}

// ------------------------------------------------------------ debug text
// Key bytes, ciphertexts and message bodies never appear in debug text.

template <class T>
QString dt(const T& v) {
    if constexpr (IsOptional<T>::value) {
        return v ? dt(*v) : QStringLiteral("null");
    } else if constexpr (std::is_same_v<T, QString>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        return v ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_same_v<T, Blob>) {
        return QStringLiteral("<%1 bytes>").arg(v.size());
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return v.toString(Qt::ISODateWithMs);
    } else if constexpr (std::is_same_v<T, MessageDeletedBy>) {
        return deletedByName(v);
    } else {
        return QString::number(v);
    }
}

// A hidden text shows only its length.
template <class T>
QString hiddenText(const T& v) {
    if constexpr (std::is_same_v<T, QString>) {
        return QStringLiteral("<%1 chars>").arg(v.size());
    } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
        return v ? hiddenText(*v) : QStringLiteral("null");
    } else {
        return dt(v);
    }
}

// "Type(name: value, …)"
struct DebugText {
    QStringList parts;
    void add(const FieldSpec& f, const QString& value) {
        parts << QLatin1String(f.name) + QStringLiteral(": ") + value;
    }
    QString str(const char* type) const { return QLatin1String(type) + '(' + parts.join(QStringLiteral(", ")) + ')'; }
};

// ------------------------------------------------------------------ hashing

template <class T>
size_t h(const T& v) {
    if constexpr (IsOptional<T>::value) {
        return v ? h(*v) ^ 0x9e3779b9u : 0x51u;
    } else if constexpr (std::is_same_v<T, Blob>) {
        return ::qHashBits(v.data(), v.size());
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return ::qHash(static_cast<qint64>(v.toMSecsSinceEpoch()));
    } else if constexpr (std::is_same_v<T, MessageDeletedBy>) {
        return ::qHash(static_cast<int>(v));
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return ::qHash(static_cast<qint64>(v));
    } else {
        return ::qHash(v);
    }
}

// ------------------------------------------------- one definition for all

template <class Row>
Row mapRow(const Statement& s, const char* prefix) {
    const Reader reader{s, prefix};
    Row row;
    Row::fields([&](const FieldSpec& f, auto member) { reader.field(f, row.*member); });
    return row;
}

// A row's fields; an optional field that is empty is left out.
template <class Row>
Columns rowColumns(const Row& row) {
    Columns c;
    Row::fields([&](const FieldSpec& f, auto member) {
        const auto& v = row.*member;
        if constexpr (IsOptional<std::decay_t<decltype(v)>>::value) {
            if (v) c.emplace_back(f.column, sql(f, *v));
        } else {
            c.emplace_back(f.column, sql(f, v));
        }
    });
    return c;
}

template <class Row>
Json rowJson(const Row& row) {
    Json j = Json::object();
    Row::fields([&](const FieldSpec& f, auto member) {
        if (f.show != Show::secret) j[f.name] = js(row.*member);
    });
    return j;
}

template <class Row>
QString rowDebugText(const Row& row) {
    DebugText d;
    Row::fields([&](const FieldSpec& f, auto member) {
        const auto& v = row.*member;
        d.add(f, f.show == Show::hidden ? hiddenText(v) : dt(v));
    });
    return d.str(Row::kTypeName);
}

template <class Row>
size_t rowHash(const Row& row, size_t seed) {
    QtPrivate::QHashCombine combine;
    Row::fields([&](const FieldSpec&, auto member) { seed = combine(seed, h(row.*member)); });
    return seed;
}

template <class C>
C mergeCompanion(const C& base, const C& changes) {
    C out = base;
    C::fields([&](const FieldSpec&, auto member) {
        if (changes.*member) out.*member = changes.*member;
    });
    return out;
}

// The present fields; a present empty value writes NULL.
template <class C>
Columns companionColumns(const C& row) {
    Columns c;
    C::fields([&](const FieldSpec& f, auto member) {
        if (const auto& v = row.*member) c.emplace_back(f.column, sql(f, *v));
    });
    return c;
}

// Absent fields show as "absent"; hidden ones only as present.
template <class C>
QString companionDebugText(const C& row) {
    DebugText d;
    C::fields([&](const FieldSpec& f, auto member) {
        const auto& v = row.*member;
        if (!v) return d.add(f, QStringLiteral("absent"));
        d.add(f, f.show == Show::hidden ? QStringLiteral("<redacted>") : dt(*v));
    });
    return d.str(C::kTypeName);
}

}  // namespace

#define KAVRU_DEFINE_ROW(Row)                              \
    Row Row::map(const Statement& s, const char* prefix) { \
        return mapRow<Row>(s, prefix);                     \
    }                                                      \
    Columns Row::toColumns() const {                       \
        return rowColumns(*this);                          \
    }                                                      \
    Json Row::toJson() const {                             \
        return rowJson(*this);                             \
    }                                                      \
    QString Row::debugText() const {                       \
        return rowDebugText(*this);                        \
    }

KAVRU_DEFINE_ROW(Message)
KAVRU_DEFINE_ROW(MessageReaction)
KAVRU_DEFINE_ROW(Memory)
KAVRU_DEFINE_ROW(OutboxData)
KAVRU_DEFINE_ROW(Conversation)
KAVRU_DEFINE_ROW(MediaFile)
KAVRU_DEFINE_ROW(AttachmentUpload)
KAVRU_DEFINE_ROW(Friend)
KAVRU_DEFINE_ROW(FriendRequest)
KAVRU_DEFINE_ROW(UserAudioPref)

size_t qHash(const Message& v, size_t seed) {
    return rowHash(v, seed);
}
size_t qHash(const Memory& v, size_t seed) {
    return rowHash(v, seed);
}
size_t qHash(const OutboxData& v, size_t seed) {
    return rowHash(v, seed);
}
size_t qHash(const Conversation& v, size_t seed) {
    return rowHash(v, seed);
}
size_t qHash(const MediaFile& v, size_t seed) {
    return rowHash(v, seed);
}
size_t qHash(const AttachmentUpload& v, size_t seed) {
    return rowHash(v, seed);
}

MediaFile MediaFile::copyWith(std::optional<QString> newConversationId, std::optional<QString> newMessageId) const {
    MediaFile m = *this;
    if (newConversationId) m.conversationId = std::move(*newConversationId);
    if (newMessageId) m.messageId = std::move(*newMessageId);
    return m;
}

#define KAVRU_DEFINE_COMPANION(C)              \
    C C::copyWith(const C& changes) const {    \
        return mergeCompanion(*this, changes); \
    }                                          \
    Columns C::toColumns() const {             \
        return companionColumns(*this);        \
    }                                          \
    QString C::debugText() const {             \
        return companionDebugText(*this);      \
    }

KAVRU_DEFINE_COMPANION(MessagesCompanion)
KAVRU_DEFINE_COMPANION(MessageReactionsCompanion)
KAVRU_DEFINE_COMPANION(OutboxCompanion)
KAVRU_DEFINE_COMPANION(ConversationsCompanion)
KAVRU_DEFINE_COMPANION(MediaFilesCompanion)
KAVRU_DEFINE_COMPANION(AttachmentUploadsCompanion)
KAVRU_DEFINE_COMPANION(FriendsCompanion)
KAVRU_DEFINE_COMPANION(FriendRequestsCompanion)
KAVRU_DEFINE_COMPANION(UserAudioPrefsCompanion)

// ------------------------------------------------------------ insert forms

MessagesCompanion MessagesCompanion::insert(QString id, QString conversationId, QString senderId, QString content,
                                            int64_t msgType, int64_t status) {
    return {.id = std::move(id),
            .conversationId = std::move(conversationId),
            .senderId = std::move(senderId),
            .content = std::move(content),
            .msgType = msgType,
            .status = status};
}

MessageReactionsCompanion MessageReactionsCompanion::insert(QString messageId, QString reactorId, QString emoji,
                                                            DateTime serverTs, bool reacted) {
    return {.messageId = std::move(messageId),
            .reactorId = std::move(reactorId),
            .emoji = std::move(emoji),
            .serverTs = std::move(serverTs),
            .reacted = reacted};
}

OutboxCompanion OutboxCompanion::insert(QString id, QString conversationId, Blob ciphertext, QString recipientIds) {
    return {.id = std::move(id),
            .conversationId = std::move(conversationId),
            .ciphertext = std::move(ciphertext),
            .recipientIds = std::move(recipientIds)};
}

ConversationsCompanion ConversationsCompanion::insert(QString id, QString participantId) {
    return {.id = std::move(id), .participantId = std::move(participantId)};
}

MediaFilesCompanion MediaFilesCompanion::insert(QString storageKey, QString filename, int64_t sizeBytes) {
    return {.storageKey = std::move(storageKey), .filename = std::move(filename), .sizeBytes = sizeBytes};
}

AttachmentUploadsCompanion AttachmentUploadsCompanion::insert(QString blobId, QString messageId, QString conversationId,
                                                              Blob blobKey, Blob described, int64_t cipherSize,
                                                              DateTime deadlineAt) {
    return {.blobId = std::move(blobId),
            .messageId = std::move(messageId),
            .conversationId = std::move(conversationId),
            .blobKey = std::move(blobKey),
            .described = std::move(described),
            .cipherSize = cipherSize,
            .deadlineAt = std::move(deadlineAt)};
}

FriendsCompanion FriendsCompanion::insert(QString userId) {
    return {.userId = std::move(userId)};
}

FriendRequestsCompanion FriendRequestsCompanion::insert(QString userId, QString direction) {
    return {.userId = std::move(userId), .direction = std::move(direction)};
}

UserAudioPrefsCompanion UserAudioPrefsCompanion::insert(QString userId) {
    return {.userId = std::move(userId)};
}

}  // namespace kavru::storage
