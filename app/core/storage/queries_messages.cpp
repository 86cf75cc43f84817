// Messages, conversation counters, consumed ids and reactions.

#include "core/storage/queries.h"
#include "core/storage/schema.h"
#include "core/storage/typed.h"

#include <QHash>

#include <algorithm>

namespace kavru::storage {

int64_t advanceDeliveryStatus(int64_t current, int64_t proposed) {
    const bool inRange = current >= 0 && current <= 3 && proposed >= 0 && proposed <= 3;
    return inRange ? std::max(current, proposed) : current;
}

QString ReactionTally::toString() const {
    if (!count) return QStringLiteral("ReactionTally(%1, [%2])").arg(emoji, reactorIds.join(QStringLiteral(", ")));
    return QStringLiteral("ReactionTally(%1, %2%3)")
        .arg(emoji)
        .arg(*count)
        .arg(mine.value_or(false) ? QStringLiteral(", mine") : QString());
}

size_t qHash(const ReactionTally& t, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, ::qHash(t.emoji));
    seed = combine(seed, t.count ? ::qHash(static_cast<qint64>(*t.count)) : size_t(0x51));
    seed = combine(seed, t.mine ? ::qHash(*t.mine) + 1 : size_t(0x77));
    for (const auto& id : t.reactorIds) seed = combine(seed, ::qHash(id));
    return seed;
}

namespace q {

namespace {
const QString kNewest = QStringLiteral("created_at DESC, rowid DESC");
const QString kOldest = QStringLiteral("created_at ASC, rowid ASC");

std::vector<Message> readMessages(Conn& c, const QString& sql, const std::vector<SqlValue>& params) {
    std::vector<Message> out;
    c.select(sql, params, [&](const Statement& s) { out.push_back(Message::map(s)); });
    return out;
}

void applyWatermark(Conn& c, const QString& conversationId, const QString& senderId, const DateTime& at,
                    int64_t target) {
    c.transaction([&](Conn& tx) {
        std::vector<std::pair<QString, int64_t>> rows;
        tx.select(QStringLiteral("SELECT id, status FROM messages WHERE conversation_id = ? AND sender_id = ? "
                                 "AND created_at <= ?"),
                  {conversationId, senderId, toEpochMs(at)},
                  [&](const Statement& s) { rows.emplace_back(s.text(0), s.integer(1)); });
        for (const auto& [id, status] : rows) {
            const int64_t next = advanceDeliveryStatus(status, target);
            if (next == status) continue;
            tx.execute(QStringLiteral("UPDATE messages SET status = ? WHERE id = ?"), {next, id});
            tx.announce(QStringLiteral("messages"));
        }
    });
}

std::vector<MessageReaction> standingReactions(Conn& c, const QString& filter, const std::vector<SqlValue>& params) {
    std::vector<MessageReaction> rows;
    c.select(QStringLiteral("SELECT * FROM message_reactions WHERE (%1) AND reacted = 1 "
                            "ORDER BY server_ts ASC, rowid ASC")
                 .arg(filter),
             params, [&](const Statement& s) { rows.push_back(MessageReaction::map(s)); });
    return rows;
}
}  // namespace

std::optional<QString> blankToNull(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString t = text->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

QString threadOrder(bool newestFirst) {
    return newestFirst ? kNewest : kOldest;
}

QString idsIn(std::optional<int64_t> limit) {
    if (!limit) return QStringLiteral("SELECT id FROM messages WHERE conversation_id = ?");
    return QStringLiteral("SELECT id FROM messages WHERE conversation_id = ? ORDER BY %1 LIMIT %2")
        .arg(kNewest)
        .arg(*limit);
}

int64_t insertMessage(Conn& c, MessagesCompanion m, int64_t nowMs) {
    if (!m.createdAt) m.createdAt = fromEpochMs(nowMs);
    return insertRow(c, messagesTable(), m.toColumns());
}

std::optional<Message> messageById(Conn& c, const QString& id) {
    auto rows = readMessages(c, QStringLiteral("SELECT * FROM messages WHERE id = ?"), {id});
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

int64_t deleteMessage(Conn& c, const QString& id) {
    return deleteRows(c, messagesTable(), QStringLiteral("id = ?"), {id});
}

void setMessageDeliveryStatus(Conn& c, const QString& id, int64_t status) {
    updateRows(c, messagesTable(), {{"status", status}}, QStringLiteral("id = ?"), {id});
}

void advanceMessageDeliveryStatus(Conn& c, const QString& id, int64_t proposed) {
    c.transaction([&](Conn& tx) {
        auto current = tx.scalarInt(QStringLiteral("SELECT status FROM messages WHERE id = ?"), {id});
        if (!current) return;
        const int64_t next = advanceDeliveryStatus(*current, proposed);
        if (next == *current) return;
        updateRows(tx, messagesTable(), {{"status", next}}, QStringLiteral("id = ?"), {id});
    });
}

void applyDeliveredWatermark(Conn& c, const QString& conversationId, const QString& senderId, const DateTime& at) {
    applyWatermark(c, conversationId, senderId, at, 2);
}

void applyReadWatermark(Conn& c, const QString& conversationId, const QString& senderId, const DateTime& at) {
    applyWatermark(c, conversationId, senderId, at, 3);
}

int64_t setMessageServerStamp(Conn& c, const QString& id, const DateTime& at) {
    return updateRows(c, messagesTable(), {{"created_at", toEpochMs(at)}}, QStringLiteral("id = ?"), {id});
}

std::vector<Message> threadWindow(Conn& c, const QString& conversationId, int64_t limit) {
    auto rows = readMessages(
        c, QStringLiteral("SELECT * FROM messages WHERE conversation_id = ? ORDER BY %1 LIMIT ?").arg(kNewest),
        {conversationId, limit});
    std::reverse(rows.begin(), rows.end());
    return rows;
}

std::optional<int64_t> threadDepthOf(Conn& c, const QString& conversationId, const QString& messageId) {
    const auto n = c.scalarInt(
        QStringLiteral(
            "SELECT COUNT(*) FROM messages m, "
            "(SELECT created_at AS ca, rowid AS rid FROM messages WHERE id = ? AND conversation_id = ?) t "
            "WHERE m.conversation_id = ? AND (m.created_at > t.ca OR (m.created_at = t.ca AND m.rowid >= t.rid))"),
        {messageId, conversationId, conversationId});
    if (!n || *n == 0) return std::nullopt;
    return n;
}

namespace {
// The filter of the rows at or older than `upper` (always true without one).
QString atOrBefore(const std::optional<ThreadKey>& upper, std::vector<SqlValue>& params) {
    if (!upper) return QStringLiteral("1");
    params.push_back(upper->createdAtMs);
    params.push_back(upper->createdAtMs);
    params.push_back(upper->rowid);
    return QStringLiteral("(created_at < ? OR (created_at = ? AND rowid <= ?))");
}
}  // namespace

std::vector<Message> threadWindowBefore(Conn& c, const QString& conversationId, const std::optional<ThreadKey>& upper,
                                        int64_t limit) {
    std::vector<SqlValue> params{conversationId};
    const QString bound = atOrBefore(upper, params);
    params.push_back(limit);
    auto rows =
        readMessages(c,
                     QStringLiteral("SELECT * FROM messages WHERE conversation_id = ? AND %1 ORDER BY %2 LIMIT ?")
                         .arg(bound, kNewest),
                     params);
    std::reverse(rows.begin(), rows.end());
    return rows;
}

std::optional<ThreadKey> threadKeyOf(Conn& c, const QString& conversationId, const QString& messageId) {
    std::optional<ThreadKey> key;
    c.select(QStringLiteral("SELECT created_at, rowid FROM messages WHERE id = ? AND conversation_id = ?"),
             {messageId, conversationId}, [&](const Statement& s) {
                 key = ThreadKey{s.integer(0), s.integer(1)};
             });
    return key;
}

std::optional<ThreadKey> threadKeyNewerBy(Conn& c, const QString& conversationId, const ThreadKey& from,
                                          int64_t count) {
    if (count < 1) return from;
    std::optional<ThreadKey> key;
    c.select(QStringLiteral("SELECT created_at, rowid FROM messages WHERE conversation_id = ? AND "
                            "(created_at > ? OR (created_at = ? AND rowid > ?)) ORDER BY %1 LIMIT 1 OFFSET ?")
                 .arg(kOldest),
             {conversationId, from.createdAtMs, from.createdAtMs, from.rowid, count - 1}, [&](const Statement& s) {
                 key = ThreadKey{s.integer(0), s.integer(1)};
             });
    return key;
}

int64_t threadSpan(Conn& c, const QString& conversationId, const ThreadKey& from,
                   const std::optional<ThreadKey>& upper) {
    std::vector<SqlValue> params{conversationId, from.createdAtMs, from.createdAtMs, from.rowid};
    const QString bound = atOrBefore(upper, params);
    return c
        .scalarInt(QStringLiteral("SELECT COUNT(*) FROM messages WHERE conversation_id = ? AND "
                                  "(created_at > ? OR (created_at = ? AND rowid >= ?)) AND %1")
                       .arg(bound),
                   params)
        .value_or(0);
}

std::optional<Message> newestMessageFrom(Conn& c, const QString& conversationId, const QString& senderId) {
    auto rows = readMessages(
        c,
        QStringLiteral("SELECT * FROM messages WHERE conversation_id = ? AND sender_id = ? ORDER BY %1 LIMIT 1")
            .arg(kNewest),
        {conversationId, senderId});
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::optional<std::vector<Message>> messageWithRowsBefore(Conn& c, const QString& conversationId,
                                                          const QString& messageId, int64_t count) {
    std::optional<Message> target;
    int64_t rid = 0;
    c.select(QStringLiteral("SELECT *, rowid AS rid FROM messages WHERE id = ? AND conversation_id = ?"),
             {messageId, conversationId}, [&](const Statement& s) {
                 target = Message::map(s);
                 rid = s.integer("rid");
             });
    if (!target) return std::nullopt;
    const int64_t ca = toEpochMs(target->createdAt);
    auto rows = readMessages(
        c,
        QStringLiteral("SELECT * FROM messages WHERE conversation_id = ? AND rowid IN ("
                       "SELECT rowid FROM messages WHERE conversation_id = ? AND "
                       "(created_at < ? OR (created_at = ? AND rowid < ?)) ORDER BY %1 LIMIT ?) ORDER BY %2")
            .arg(kNewest, kOldest),
        {conversationId, conversationId, ca, ca, rid, count});
    rows.push_back(*target);
    return rows;
}

std::optional<DateTime> latestMessageCreatedAt(Conn& c, const QString& conversationId) {
    auto ms = c.scalarInt(
        QStringLiteral("SELECT created_at FROM messages WHERE conversation_id = ? ORDER BY %1 LIMIT 1").arg(kNewest),
        {conversationId});
    if (!ms) return std::nullopt;
    return fromEpochMs(*ms);
}

std::map<QString, Message> latestMessages(Conn& c) {
    // One statement: for each conversation row, its first message in
    // newest-first thread order (an index seek per conversation).
    std::map<QString, Message> out;
    // The joined message's conversation id is the conversation row's id.
    c.select(QStringLiteral("SELECT m.* FROM conversations cv JOIN messages m ON m.rowid = "
                            "(SELECT rowid FROM messages WHERE conversation_id = cv.id ORDER BY %1 LIMIT 1)")
                 .arg(kNewest),
             {}, [&](const Statement& s) {
                 Message m = Message::map(s);
                 QString key = m.conversationId;
                 out.insert_or_assign(std::move(key), std::move(m));
             });
    return out;
}

std::vector<Message> recentIncomingMessages(Conn& c, const QString& conversationId, const QString& ownUserId) {
    return readMessages(c,
                        QStringLiteral("SELECT * FROM messages WHERE conversation_id = ? AND deleted_by IS NULL "
                                       "AND (? = '' OR sender_id <> ?) ORDER BY %1 LIMIT 1")
                            .arg(kNewest),
                        {conversationId, ownUserId, ownUserId});
}

UnreadTail unreadFromOthers(Conn& c, const QString& conversationId, const QString& ownUserId, int64_t lineLimit,
                            int64_t unreadCount) {
    UnreadTail out;
    if (unreadCount <= 0) return out;
    const QString tail = QStringLiteral(
        "tail AS (SELECT rowid AS rid, sender_id, created_at FROM messages WHERE conversation_id = ? "
        "AND deleted_by IS NULL AND (? = '' OR sender_id <> ?) ORDER BY created_at DESC, rowid DESC LIMIT ?)");
    const std::vector<SqlValue> tailParams = {conversationId, ownUserId, ownUserId, unreadCount};
    out.blocked = c.scalarInt(QStringLiteral("WITH %1 SELECT COUNT(*) FROM tail WHERE sender_id IN "
                                             "(SELECT user_id FROM blocked_users)")
                                  .arg(tail),
                              tailParams)
                      .value_or(0);
    if (lineLimit > 0) {
        auto params = tailParams;
        params.push_back(lineLimit);
        out.messages = readMessages(
            c,
            QStringLiteral("WITH %1, pick AS (SELECT rid FROM tail WHERE sender_id NOT IN "
                           "(SELECT user_id FROM blocked_users) ORDER BY created_at DESC, rid DESC LIMIT ?) "
                           "SELECT * FROM messages WHERE rowid IN (SELECT rid FROM pick) ORDER BY %2")
                .arg(tail, kOldest),
            params);
    }
    return out;
}

void updateConversationOnNewMessage(Conn& c, const QString& conversationId, const DateTime& at, bool countsAsUnread) {
    const int64_t changed =
        c.execute(QStringLiteral("UPDATE conversations SET last_message_at = ?, unread_count = unread_count + ? "
                                 "WHERE id = ?"),
                  {toEpochSeconds(at), int64_t(countsAsUnread ? 1 : 0), conversationId});
    if (changed > 0) c.announce(QStringLiteral("conversations"));
}

int64_t uncountConversationMessage(Conn& c, const QString& conversationId) {
    const int64_t changed =
        c.execute(QStringLiteral("UPDATE conversations SET unread_count = MAX(unread_count - 1, 0) WHERE id = ?"),
                  {conversationId});
    if (changed > 0) c.announce(QStringLiteral("conversations"));
    return changed;
}

void resetUnreadCount(Conn& c, const QString& conversationId, int64_t nowMs) {
    updateRows(c, conversationsTable(), {{"unread_count", int64_t(0)}, {"read_at", nowMs}}, QStringLiteral("id = ?"),
               {conversationId});
}

void markMessageConsumed(Conn& c, const QString& messageId, const DateTime& at) {
    constexpr int64_t kKeepMs = 5'184'000'000;  // 60 days
    const int64_t ms = toEpochMs(at);
    c.execute(QStringLiteral("INSERT OR IGNORE INTO consumed_messages (message_id, consumed_at) VALUES (?, ?)"),
              {messageId, ms});
    c.execute(QStringLiteral("DELETE FROM consumed_messages WHERE consumed_at < ?"), {ms - kKeepMs});
}

bool isMessageConsumed(Conn& c, const QString& messageId) {
    return c.scalarInt(QStringLiteral("SELECT 1 FROM consumed_messages WHERE message_id = ?"), {messageId}).has_value();
}

// ------------------------------------------------------------- reactions

ReactionMap talliesByMessage(const std::vector<MessageReaction>& rows) {
    ReactionMap out;
    for (const auto& r : rows) {
        auto msg = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == r.messageId; });
        if (msg == out.end()) {
            out.emplace_back(r.messageId, std::vector<ReactionTally>{});
            msg = std::prev(out.end());
        }
        auto& tallies = msg->second;
        auto t = std::find_if(tallies.begin(), tallies.end(), [&](const auto& x) { return x.emoji == r.emoji; });
        if (t == tallies.end()) {
            tallies.push_back(ReactionTally{r.emoji, {}, std::nullopt, std::nullopt});
            t = std::prev(tallies.end());
        }
        t->reactorIds.push_back(r.reactorId);
    }
    return out;
}

std::vector<ReactionTally> reactionsOf(Conn& c, const QString& messageId) {
    auto map = talliesByMessage(standingReactions(c, QStringLiteral("message_id = ?"), {messageId}));
    if (map.empty()) return {};
    return map.front().second;
}

ReactionMap reactionsWindow(Conn& c, const QString& conversationId, int64_t windowSize) {
    return talliesByMessage(
        standingReactions(c, QStringLiteral("message_id IN (%1)").arg(idsIn(windowSize)), {conversationId}));
}

ReactionMap reactionsWindowBefore(Conn& c, const QString& conversationId, const std::optional<ThreadKey>& upper,
                                  int64_t limit) {
    std::vector<SqlValue> params{conversationId};
    const QString bound = atOrBefore(upper, params);
    params.push_back(limit);
    return talliesByMessage(standingReactions(
        c,
        QStringLiteral("message_id IN (SELECT id FROM messages WHERE conversation_id = ? AND %1 ORDER BY %2 LIMIT ?)")
            .arg(bound, kNewest),
        params));
}

std::vector<WaitingReaction> waitingReactions(Conn& c, const QString& conversationId, const QString& ownUserId,
                                              int64_t limit, bool fromBlockedOnly) {
    std::vector<WaitingReaction> out;
    if (limit < 1) return out;
    const QString sql =
        QStringLiteral(
            "SELECT r.emoji AS r_emoji, r.reactor_id AS r_reactor, r.server_ts AS r_ts, m.* "
            "FROM message_reactions r JOIN messages m ON m.id = r.message_id "
            "LEFT JOIN conversations cv ON cv.id = m.conversation_id "
            "WHERE r.waiting_since IS NOT NULL AND (cv.read_at IS NULL OR cv.read_at < r.waiting_since) "
            "AND r.reacted = 1 AND r.reactor_id <> ? AND m.conversation_id = ? AND m.sender_id = ? "
            "AND m.deleted_by IS NULL AND r.reactor_id %1 (SELECT user_id FROM blocked_users) "
            "ORDER BY r.server_ts DESC, r.rowid DESC LIMIT ?")
            .arg(fromBlockedOnly ? QStringLiteral("IN") : QStringLiteral("NOT IN"));
    c.select(sql, {ownUserId, conversationId, ownUserId, limit}, [&](const Statement& s) {
        out.push_back(
            WaitingReaction{fromEpochMs(s.integer("r_ts")), s.text("r_emoji"), s.text("r_reactor"), Message::map(s)});
    });
    std::reverse(out.begin(), out.end());
    return out;
}

void markReactionWaiting(Conn& c, const QString& messageId, const QString& reactorId, const QString& emoji,
                         int64_t nowMs) {
    updateRows(c, messageReactionsTable(), {{"waiting_since", nowMs}},
               QStringLiteral("message_id = ? AND reactor_id = ? AND emoji = ?"), {messageId, reactorId, emoji});
}

}  // namespace q
}  // namespace kavru::storage
