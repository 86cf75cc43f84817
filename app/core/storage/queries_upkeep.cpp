// Local-data wipe and sweep; secret channels and their counts; face
// directory rows, avatar stamps and device records.

#include "core/storage/queries.h"
#include "core/storage/schema.h"
#include "core/storage/typed.h"

#include <stdexcept>

namespace kavru::storage::q {

namespace {
// A stored comma-joined list: split at every ",", nothing trimmed.
QStringList splitList(const std::optional<QString>& stored) {
    if (!stored || stored->isEmpty()) return {};
    return stored->split(QLatin1Char(','), Qt::KeepEmptyParts);
}
}  // namespace

// ------------------------------------------------------------ wipe, sweep

void wipeLocalData(Conn& c, bool sparePrekeys) {
    c.transaction([sparePrekeys](Conn& tx) {
        for (const TableDef* t : allTables()) {
            deleteRows(tx, *t);
            tx.announce(QString::fromLatin1(t->name));
        }
        for (const QString& name : rawTableNames()) {
            if (sparePrekeys && (name == QLatin1String("weekly_prekeys") || name == QLatin1String("one_time_prekeys")))
                continue;
            tx.exec(QStringLiteral("DELETE FROM %1").arg(quoteIdentifier(name)));
        }
    });
}

void sweepSavedState(Conn& c, int64_t nowMs) {
    const int64_t days30 = nowMs - 2'592'000'000;
    const int64_t days37 = nowMs - 3'196'800'000;
    const auto del = [&](const char* sql, int64_t cutoff) { c.execute(QString::fromLatin1(sql), {cutoff}); };
    del("DELETE FROM skipped_message_keys WHERE kept_at < ?", days30);
    del("DELETE FROM sender_keys WHERE replaced_at < ?", days30);
    del("DELETE FROM ratchet_sessions WHERE active = 0 AND last_used_at < ?", days30);
    del("DELETE FROM weekly_prekeys WHERE replaced_at < ?", days30);
    del("DELETE FROM parked_messages WHERE parked_at < ?", days30);
    del("DELETE FROM held_changes WHERE held_at < ?", days30);
    del("DELETE FROM opened_first_messages WHERE opened_at < ? AND NOT EXISTS (SELECT 1 FROM weekly_prekeys w "
        "WHERE w.kind = 'classic' AND w.id = opened_first_messages.weekly_prekey_id)",
        days37);
    del("DELETE FROM opened_bot_seals WHERE opened_at < ? AND NOT EXISTS (SELECT 1 FROM weekly_prekeys w "
        "WHERE w.kind = 'classic' AND w.id = opened_bot_seals.weekly_prekey_id)",
        days37);
}

// --------------------------------------------------------- secret channels

std::vector<SecretChannel> cachedSecretChannels(Conn& c) {
    std::vector<SecretChannel> out;
    c.select(QStringLiteral("SELECT id, readers, server_id FROM server_channels WHERE kind = 'secret'"), {},
             [&](const Statement& s) {
                 out.push_back(SecretChannel{s.text("id"), splitList(s.optText("readers")), s.text("server_id")});
             });
    return out;
}

std::optional<SecretChannelReaders> cachedSecretChannelList(Conn& c, const QString& channelId) {
    std::optional<SecretChannelReaders> out;
    c.select(
        QStringLiteral("SELECT readers, reader_revision FROM server_channels WHERE id = ? AND kind = 'secret'"),
        {channelId}, [&](const Statement& s) {
            out = SecretChannelReaders{splitList(s.optText("readers")), s.optInteger("reader_revision").value_or(0)};
        });
    return out;
}

std::optional<QStringList> cachedSecretChannelReaders(Conn& c, const QString& channelId) {
    auto list = cachedSecretChannelList(c, channelId);
    if (!list) return std::nullopt;
    return list->readers;
}

void updateSecretChannelReaders(Conn& c, const QString& channelId, const QStringList& readers, int64_t revision,
                                std::optional<bool> isReader) {
    // The list is stored comma-joined without escaping: an id holding ","
    // would split into other ids when read back.
    for (const auto& id : readers) {
        if (id.contains(QLatin1Char(',')))
            throw std::invalid_argument("a reader id contains \",\" and cannot be stored in the reader list");
    }
    c.execute(QStringLiteral("UPDATE server_channels SET readers = ?, reader_revision = ?, "
                             "is_reader = COALESCE(?, is_reader) WHERE id = ? AND kind = 'secret'"),
              {readers.join(QLatin1Char(',')), revision, isReader ? SqlValue(int64_t(*isReader ? 1 : 0)) : SqlValue{},
               channelId});
}

bool moderates(Conn& c, const QString& scopeId, const QString& userId) {
    std::optional<std::pair<QString, std::optional<QString>>> conv;
    c.select(QStringLiteral("SELECT conv_type, group_admin_id FROM conversations WHERE id = ?"), {scopeId},
             [&](const Statement& s) { conv = std::make_pair(s.text(0), s.optText("group_admin_id")); });
    if (conv) return conv->first == QStringLiteral("group") && conv->second == userId;
    std::optional<std::pair<QStringList, QStringList>> channel;
    c.select(QStringLiteral("SELECT readers, moderators FROM server_channels WHERE id = ? AND kind = 'secret'"),
             {scopeId}, [&](const Statement& s) {
                 channel = std::make_pair(splitList(s.optText("readers")), splitList(s.optText("moderators")));
             });
    if (!channel || userId.isEmpty()) return false;
    if (!channel->first.contains(userId)) return false;
    return channel->second.contains(userId);
}

void deleteScopeKeys(Conn& c, const QString& scopeId) {
    c.transaction([&](Conn& tx) {
        for (const char* table : {"sender_keys", "sender_key_handed_to", "skipped_message_keys", "parked_messages"})
            tx.execute(QStringLiteral("DELETE FROM %1 WHERE scope_id = ?").arg(quoteIdentifier(table)), {scopeId});
    });
}

void clearSecretChannel(Conn& c, const QString& channelId) {
    c.transaction([&](Conn& tx) {
        deleteRows(tx, messageReactionsTable(), QStringLiteral("message_id IN (%1)").arg(idsIn()), {channelId});
        deleteRows(tx, messagesTable(), QStringLiteral("conversation_id = ?"), {channelId});
        tx.execute(QStringLiteral("DELETE FROM held_changes WHERE scope_id = ?"), {channelId});
        deleteScopeKeys(tx, channelId);
        clearSecretChannelUnread(tx, channelId);
        tx.execute(QStringLiteral("DELETE FROM predate_conversations WHERE conversation_id = ?"), {channelId});
        tx.execute(QStringLiteral("DELETE FROM server_channels WHERE id = ?"), {channelId});
    });
}

UnreadCounts secretChannelUnread(Conn& c, const QString& channelId) {
    UnreadCounts out;
    c.select(QStringLiteral("SELECT unread_count, mention_count FROM secret_channel_unread WHERE channel_id = ?"),
             {channelId}, [&](const Statement& s) {
                 out = UnreadCounts{s.integer(1), s.integer(0)};
             });
    return out;
}

void bumpSecretChannelUnread(Conn& c, const QString& channelId, bool mentioned) {
    c.execute(QStringLiteral("INSERT INTO secret_channel_unread (channel_id, unread_count, mention_count) "
                             "VALUES (?, 1, ?) ON CONFLICT (channel_id) DO UPDATE SET "
                             "unread_count = unread_count + 1, mention_count = mention_count + excluded.mention_count"),
              {channelId, int64_t(mentioned ? 1 : 0)});
    c.announce(QStringLiteral("secret_channel_unread"));
}

void uncountSecretChannelMessage(Conn& c, const QString& channelId, bool mentioned) {
    // Both statements in one transaction: a bump cannot land between them.
    c.transaction([&](Conn& tx) {
        tx.execute(QStringLiteral("UPDATE secret_channel_unread SET unread_count = MAX(unread_count - 1, 0), "
                                  "mention_count = MAX(mention_count - ?, 0) WHERE channel_id = ?"),
                   {int64_t(mentioned ? 1 : 0), channelId});
        tx.execute(QStringLiteral("DELETE FROM secret_channel_unread WHERE channel_id = ? AND unread_count = 0 "
                                  "AND mention_count = 0"),
                   {channelId});
        tx.announce(QStringLiteral("secret_channel_unread"));
    });
}

void clearSecretChannelUnread(Conn& c, const QString& channelId) {
    c.execute(QStringLiteral("DELETE FROM secret_channel_unread WHERE channel_id = ?"), {channelId});
    c.announce(QStringLiteral("secret_channel_unread"));
}

std::vector<ChannelUnread> secretChannelUnreadByServer(Conn& c) {
    std::vector<ChannelUnread> out;
    c.select(QStringLiteral("SELECT u.channel_id AS channel_id, u.unread_count AS unread_count, "
                            "u.mention_count AS mention_count, ch.server_id AS server_id "
                            "FROM secret_channel_unread u JOIN server_channels ch ON ch.id = u.channel_id "
                            "WHERE ch.kind = 'secret' AND ch.is_reader = 1"),
             {}, [&](const Statement& s) {
                 out.push_back(ChannelUnread{s.text("channel_id"),
                                             UnreadCounts{s.integer("mention_count"), s.integer("unread_count")},
                                             s.text("server_id")});
             });
    return out;
}

// ------------------------------------------------------------- faces

void upsertFaceDirectoryRow(Conn& c, const QString& kind, const QString& rawId,
                            const std::optional<QString>& displayName, const QString& source,
                            const std::optional<QString>& stamp, const std::optional<QString>& username,
                            std::optional<int64_t> lookedUpAt) {
    const QString id = rawId.trimmed();
    if (id.isEmpty()) return;
    c.execute(QStringLiteral(
                  "INSERT INTO face_directory (kind, id, stamp, source, looked_up_at, username, display_name, deleted) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, 0) ON CONFLICT (kind, id) DO UPDATE SET "
                  "stamp = CASE WHEN deleted <> 0 THEN NULL ELSE excluded.stamp END, "
                  "username = CASE WHEN deleted <> 0 THEN NULL ELSE COALESCE(excluded.username, username) END, "
                  "display_name = CASE WHEN deleted <> 0 THEN NULL "
                  "ELSE COALESCE(excluded.display_name, display_name) END, "
                  "source = CASE WHEN deleted <> 0 THEN source ELSE excluded.source END, "
                  "looked_up_at = CASE WHEN deleted <> 0 THEN looked_up_at ELSE excluded.looked_up_at END"),
              {kind, id, optionalValue(stamp), source, optionalValue(lookedUpAt), optionalValue(blankToNull(username)),
               optionalValue(blankToNull(displayName))});
}

void upsertFaceDirectoryNames(Conn& c, const QString& kind, const QString& rawId,
                              const std::optional<QString>& displayName, const std::optional<QString>& username) {
    const QString id = rawId.trimmed();
    const auto display = blankToNull(displayName);
    const auto user = blankToNull(username);
    if (id.isEmpty() || (!display && !user)) return;
    c.execute(QStringLiteral(
                  "INSERT INTO face_directory (kind, id, stamp, source, looked_up_at, username, display_name, deleted) "
                  "VALUES (?, ?, NULL, 'lookup', NULL, ?, ?, 0) ON CONFLICT (kind, id) DO UPDATE SET "
                  "username = CASE WHEN deleted <> 0 THEN NULL ELSE COALESCE(excluded.username, username) END, "
                  "display_name = CASE WHEN deleted <> 0 THEN NULL "
                  "ELSE COALESCE(excluded.display_name, display_name) END"),
              {kind, id, optionalValue(user), optionalValue(display)});
}

void setFaceDirectoryOwnNames(Conn& c, const QString& ownUserId, const std::optional<QString>& displayName,
                              const std::optional<QString>& username) {
    const QString id = ownUserId.trimmed();
    if (id.isEmpty()) return;
    c.execute(QStringLiteral(
                  "INSERT INTO face_directory (kind, id, stamp, source, looked_up_at, username, display_name, deleted) "
                  "VALUES ('user', ?, NULL, 'lookup', NULL, ?, ?, 0) ON CONFLICT (kind, id) DO UPDATE SET "
                  "username = COALESCE(excluded.username, username), display_name = excluded.display_name"),
              {id, optionalValue(blankToNull(username)), optionalValue(blankToNull(displayName))});
}

void markFaceDirectoryDeleted(Conn& c, const QString& userId) {
    const QString id = userId.trimmed();
    if (id.isEmpty()) return;
    c.transaction([&](Conn& tx) {
        tx.execute(QStringLiteral(
                       "INSERT INTO face_directory (kind, id, stamp, source, looked_up_at, username, display_name, "
                       "deleted) VALUES ('user', ?, NULL, 'stamped', NULL, NULL, NULL, 1) "
                       "ON CONFLICT (kind, id) DO UPDATE SET stamp = NULL, source = 'stamped', looked_up_at = NULL, "
                       "username = NULL, display_name = NULL, deleted = 1"),
                   {id});
        updateRows(tx, conversationsTable(), {{"participant_name", SqlValue{}}},
                   QStringLiteral("conv_type = 'direct' AND participant_id = ? AND participant_name IS NOT NULL"),
                   {id});
    });
}

std::map<QString, FaceNames> faceDirectoryNames(Conn& c, const QString& kind, const QStringList& ids) {
    QStringList distinct;
    for (const auto& raw : ids) {
        const QString id = raw.trimmed();
        if (!id.isEmpty() && !distinct.contains(id)) distinct << id;
    }
    std::map<QString, FaceNames> out;
    // Split into statements that stay well under SQLite's parameter limit.
    for (qsizetype start = 0; start < distinct.size(); start += kMaxIdsPerStatement) {
        const QStringList chunk = distinct.mid(start, kMaxIdsPerStatement);
        std::vector<SqlValue> params{kind};
        QStringList marks;
        for (const auto& id : chunk) {
            params.emplace_back(id);
            marks << QStringLiteral("?");
        }
        c.select(QStringLiteral("SELECT id, username, display_name, deleted FROM face_directory "
                                "WHERE kind = ? AND id IN (%1)")
                     .arg(marks.join(", ")),
                 params, [&](const Statement& s) {
                     out[s.text("id")] =
                         FaceNames{s.integer("deleted") != 0, s.optText("display_name"), s.optText("username")};
                 });
    }
    return out;
}

std::optional<FaceRow> faceDirectoryRow(Conn& c, const QString& kind, const QString& rawId) {
    const QString id = rawId.trimmed();
    if (id.isEmpty()) return std::nullopt;
    std::optional<FaceRow> out;
    c.select(QStringLiteral("SELECT * FROM face_directory WHERE kind = ? AND id = ?"), {kind, id},
             [&](const Statement& s) {
                 out = FaceRow{s.integer("deleted") != 0, s.optText("display_name"), s.optInteger("looked_up_at"),
                               s.text("source"),          s.optText("stamp"),        s.optText("username")};
             });
    return out;
}

QSet<QString> faceDirectoryIds(Conn& c, const QString& kind) {
    QSet<QString> out;
    c.select(QStringLiteral("SELECT id FROM face_directory WHERE kind = ?"), {kind},
             [&](const Statement& s) { out.insert(s.text(0)); });
    return out;
}

void deleteFaceDirectoryLookupsBefore(Conn& c, int64_t cutoffMs) {
    c.execute(QStringLiteral("DELETE FROM face_directory WHERE source = 'lookup' AND looked_up_at IS NOT NULL "
                             "AND looked_up_at < ?"),
              {cutoffMs});
}

void setAvatarCacheHash(Conn& c, const QString& kind, const QString& rawId, const QString& stamp) {
    const QString id = rawId.trimmed();
    if (id.isEmpty()) return;
    c.execute(QStringLiteral("INSERT INTO avatar_cache (kind, id, hash) VALUES (?, ?, ?) "
                             "ON CONFLICT (kind, id) DO UPDATE SET hash = excluded.hash"),
              {kind, id, stamp});
}

std::optional<QString> avatarCacheHash(Conn& c, const QString& kind, const QString& rawId) {
    const QString id = rawId.trimmed();
    if (id.isEmpty()) return std::nullopt;
    return c.scalarText(QStringLiteral("SELECT hash FROM avatar_cache WHERE kind = ? AND id = ?"), {kind, id});
}

void deleteAvatarCacheRow(Conn& c, const QString& kind, const QString& rawId) {
    const QString id = rawId.trimmed();
    if (id.isEmpty()) return;
    c.execute(QStringLiteral("DELETE FROM avatar_cache WHERE kind = ? AND id = ?"), {kind, id});
}

QSet<QString> avatarCacheIds(Conn& c, const QString& kind) {
    QSet<QString> out;
    c.select(QStringLiteral("SELECT id FROM avatar_cache WHERE kind = ?"), {kind},
             [&](const Statement& s) { out.insert(s.text(0)); });
    return out;
}

// ---------------------------------------------------------------- devices

QSet<int64_t> learnDevices(Conn& c, const QString& rawUserId, const std::vector<int64_t>& deviceIds) {
    QSet<int64_t> added;
    const QString userId = rawUserId.trimmed();
    if (userId.isEmpty()) return added;
    for (int64_t device : deviceIds) {
        if (c.execute(QStringLiteral("INSERT OR IGNORE INTO known_devices (user_id, device_id) VALUES (?, ?)"),
                      {userId, device}) > 0)
            added.insert(device);
    }
    return added;
}

QSet<int64_t> knownDevices(Conn& c, const QString& rawUserId) {
    QSet<int64_t> out;
    c.select(QStringLiteral("SELECT device_id FROM known_devices WHERE user_id = ?"), {rawUserId.trimmed()},
             [&](const Statement& s) { out.insert(s.integer(0)); });
    return out;
}

int64_t highestDeviceSeen(Conn& c, const QString& rawUserId) {
    const QString userId = rawUserId.trimmed();
    if (userId.isEmpty()) return 0;
    return c.scalarInt(QStringLiteral("SELECT highest FROM device_high_water WHERE user_id = ?"), {userId}).value_or(0);
}

bool raiseHighestDeviceSeen(Conn& c, const QString& rawUserId, int64_t deviceId) {
    const QString userId = rawUserId.trimmed();
    if (userId.isEmpty()) return false;
    return c.execute(QStringLiteral("UPDATE device_high_water SET highest = ? WHERE user_id = ? AND highest < ?"),
                     {deviceId, userId, deviceId}) > 0;
}

void bumpHighestDeviceSeen(Conn& c, const QString& rawUserId, int64_t deviceId) {
    const QString userId = rawUserId.trimmed();
    if (userId.isEmpty()) return;
    c.execute(QStringLiteral("INSERT INTO device_high_water (user_id, highest) VALUES (?, ?) "
                             "ON CONFLICT (user_id) DO UPDATE SET highest = MAX(highest, excluded.highest)"),
              {userId, deviceId});
}

}  // namespace kavru::storage::q
