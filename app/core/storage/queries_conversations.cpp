// Conversations and the outbox; server, channel and role caches; friends,
// requests, blocked users and per-user audio rows.

#include "core/storage/queries.h"
#include "core/storage/schema.h"
#include "core/storage/typed.h"

#include <stdexcept>

namespace kavru::storage::q {

// ------------------------------------------------------------------ outbox

void enqueueOutbox(Conn& c, const OutboxCompanion& row) {
    insertRow(c, outboxTable(), row.toColumns(), InsertMode::UpdateOnConflict);
}

void dequeueOutbox(Conn& c, const QString& id) {
    deleteRows(c, outboxTable(), QStringLiteral("id = ?"), {id});
}

std::vector<OutboxData> listPendingOutbox(Conn& c) {
    std::vector<OutboxData> out;
    c.select(QStringLiteral("SELECT * FROM outbox ORDER BY queued_at ASC"), {},
             [&](const Statement& s) { out.push_back(OutboxData::map(s)); });
    return out;
}

void markOutboxFailed(Conn& c, const QString& id) {
    // One statement: concurrent failures of one send each count.
    const int64_t changed =
        c.execute(QStringLiteral("UPDATE outbox SET retry_count = retry_count + 1 WHERE id = ?"), {id});
    if (changed > 0) c.announce(QStringLiteral("outbox"));
}

int64_t outboxPendingCount(Conn& c) {
    return c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM outbox")).value_or(0);
}

// ----------------------------------------------------------- conversations

bool insertConversationIfAbsent(Conn& c, const ConversationsCompanion& row) {
    if (!row.id) throw std::invalid_argument("insertConversationIfAbsent needs the conversation id");
    return c.transaction([&](Conn& tx) {
        if (tx.scalarInt(QStringLiteral("SELECT 1 FROM conversations WHERE id = ?"), {*row.id})) return false;
        insertRow(tx, conversationsTable(), row.toColumns());
        return true;
    });
}

std::vector<Conversation> orderedConversations(Conn& c) {
    std::vector<Conversation> out;
    c.select(QStringLiteral("SELECT * FROM conversations ORDER BY last_message_at IS NULL, last_message_at DESC"), {},
             [&](const Statement& s) { out.push_back(Conversation::map(s)); });
    return out;
}

std::optional<Conversation> conversationById(Conn& c, const QString& conversationId) {
    std::optional<Conversation> row;
    c.select(QStringLiteral("SELECT * FROM conversations WHERE id = ?"), {conversationId},
             [&](const Statement& s) { row = Conversation::map(s); });
    return row;
}

QSet<QString> conversationUserIds(Conn& c) {
    QSet<QString> out;
    c.select(QStringLiteral("SELECT participant_id, member_ids_json FROM conversations"), {}, [&](const Statement& s) {
        const QString participant = s.text(0).trimmed();
        if (!participant.isEmpty()) out.insert(participant);
        if (s.isNull(1)) return;
        const QByteArray raw = s.text(1).toUtf8();
        if (raw.isEmpty()) return;
        const Json parsed = Json::parse(raw.constData(), raw.constData() + raw.size(), nullptr, false);
        if (!parsed.is_array()) return;
        for (const auto& e : parsed) {
            if (e.is_string() && !e.get_ref<const std::string&>().empty())
                out.insert(QString::fromStdString(e.get<std::string>()));
        }
    });
    return out;
}

bool conversationPredatesDevice(Conn& c, const QString& conversationId) {
    const QString id = conversationId.trimmed();
    if (id.isEmpty()) return false;
    return c.scalarInt(QStringLiteral("SELECT 1 FROM predate_conversations WHERE conversation_id = ?"), {id})
        .has_value();
}

void markConversationsPredateDevice(Conn& c, const QStringList& conversationIds) {
    QStringList ids;
    for (const auto& raw : conversationIds) {
        const QString id = raw.trimmed();
        if (!id.isEmpty()) ids << id;
    }
    if (ids.isEmpty()) return;
    c.transaction([&](Conn& tx) {
        for (const auto& id : ids)
            tx.execute(QStringLiteral("INSERT OR IGNORE INTO predate_conversations (conversation_id) VALUES (?)"),
                       {id});
    });
}

namespace {
void setFlag(Conn& c, const QString& key, bool on) {
    if (on) {
        c.execute(QStringLiteral("INSERT INTO app_flags (key, value) VALUES (?, '1') "
                                 "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
                  {key});
    } else {
        c.execute(QStringLiteral("DELETE FROM app_flags WHERE key = ?"), {key});
    }
}
bool flag(Conn& c, const QString& key) {
    return c.scalarText(QStringLiteral("SELECT value FROM app_flags WHERE key = ?"), {key}) == QStringLiteral("1");
}
}  // namespace

void setBootstrapPredatesPending(Conn& c, bool pending) {
    setFlag(c, QStringLiteral("bootstrap_predates_pending"), pending);
}
bool bootstrapPredatesPending(Conn& c) {
    return flag(c, QStringLiteral("bootstrap_predates_pending"));
}
void setPendingDeviceBanner(Conn& c, bool pending) {
    setFlag(c, QStringLiteral("pending_device_banner"), pending);
}
bool pendingDeviceBanner(Conn& c) {
    return flag(c, QStringLiteral("pending_device_banner"));
}

// ------------------------------------------------------------------ caches

namespace {
QSet<QString> channelIdsOf(Conn& c, const QString& serverId) {
    QSet<QString> out;
    c.select(QStringLiteral("SELECT id FROM server_channels WHERE server_id = ?"), {serverId},
             [&](const Statement& s) { out.insert(s.text(0)); });
    return out;
}
}  // namespace

QSet<QString> replaceServers(Conn& c, const std::vector<CachedServer>& servers) {
    return c.transaction([&](Conn& tx) {
        tx.execute(QStringLiteral("DELETE FROM servers"));
        QSet<QString> kept;
        for (const auto& s : servers) {
            tx.execute(QStringLiteral("INSERT INTO servers (id, name, role, created_at, permissions) "
                                      "VALUES (?, ?, ?, ?, ?)"),
                       {s.id, s.name, s.role, toEpochMs(s.createdAt), optionalValue(s.permissions)});
            kept.insert(s.id);
        }
        std::vector<QString> cachedServerIds;
        tx.select(QStringLiteral("SELECT server_id FROM server_channels UNION SELECT server_id FROM server_roles"), {},
                  [&](const Statement& s) { cachedServerIds.push_back(s.text(0)); });
        QSet<QString> dropped;
        for (const auto& id : cachedServerIds) {
            if (kept.contains(id)) continue;
            dropped.unite(channelIdsOf(tx, id));
            tx.execute(QStringLiteral("DELETE FROM server_channels WHERE server_id = ?"), {id});
            tx.execute(QStringLiteral("DELETE FROM server_roles WHERE server_id = ?"), {id});
        }
        return dropped;
    });
}

std::vector<CachedServer> cachedServers(Conn& c) {
    std::vector<CachedServer> out;
    c.select(QStringLiteral("SELECT * FROM servers ORDER BY created_at ASC"), {}, [&](const Statement& s) {
        out.push_back(CachedServer{s.text("id"), s.text("role"), fromEpochMs(s.integer("created_at")), s.text("name"),
                                   s.optText("permissions")});
    });
    return out;
}

QSet<QString> cachedChannelIdsOf(Conn& c, const QString& serverId) {
    return channelIdsOf(c, serverId);
}

QSet<QString> replaceChannels(Conn& c, const QString& serverId, const std::vector<CachedChannel>& channels) {
    return c.transaction([&](Conn& tx) {
        QSet<QString> gone = channelIdsOf(tx, serverId);
        for (const auto& ch : channels) gone.remove(ch.id);
        tx.execute(QStringLiteral("DELETE FROM server_channels WHERE server_id = ?"), {serverId});
        for (const auto& ch : channels) {
            SqlValue isReader = ch.isReader ? SqlValue(int64_t(*ch.isReader ? 1 : 0)) : SqlValue{};
            tx.execute(
                QStringLiteral("INSERT INTO server_channels (id, server_id, kind, name, position, permissions, "
                               "readers, reader_revision, is_reader, moderators) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {ch.id, serverId, ch.kind, ch.name, ch.position, optionalValue(ch.permissions),
                 optionalValue(ch.readers), optionalValue(ch.readerRevision), isReader, optionalValue(ch.moderators)});
        }
        tx.announce(QStringLiteral("server_channels"));
        return gone;
    });
}

std::vector<CachedChannel> cachedChannels(Conn& c, const QString& serverId) {
    std::vector<CachedChannel> out;
    c.select(QStringLiteral("SELECT * FROM server_channels WHERE server_id = ? ORDER BY position ASC"), {serverId},
             [&](const Statement& s) {
                 auto reader = s.optInteger("is_reader");
                 out.push_back(
                     CachedChannel{s.text("id"), s.text("kind"), s.integer("position"), s.text("name"),
                                   s.optText("permissions"), s.optText("readers"), s.optInteger("reader_revision"),
                                   reader ? std::optional<bool>(*reader == 1) : std::nullopt, s.optText("moderators")});
             });
    return out;
}

std::optional<QString> cachedChannelName(Conn& c, const QString& channelId) {
    return c.scalarText(QStringLiteral("SELECT name FROM server_channels WHERE id = ?"), {channelId});
}

std::optional<ChannelPlace> channelPlace(Conn& c, const QString& channelId) {
    std::optional<ChannelPlace> out;
    c.select(QStringLiteral("SELECT ch.name AS channel_name, sv.name AS server_name FROM server_channels ch "
                            "JOIN servers sv ON sv.id = ch.server_id WHERE ch.id = ?"),
             {channelId}, [&](const Statement& s) {
                 out = ChannelPlace{s.optText("channel_name"), s.optText("server_name")};
             });
    return out;
}

QSet<QString> serversWithCachedChannels(Conn& c) {
    QSet<QString> out;
    c.select(QStringLiteral("SELECT DISTINCT server_id FROM server_channels"), {},
             [&](const Statement& s) { out.insert(s.text(0)); });
    return out;
}

std::vector<ForwardChannelDest> forwardChannelDestinations(Conn& c) {
    std::vector<ForwardChannelDest> out;
    c.select(QStringLiteral("SELECT ch.id AS channel_id, ch.server_id AS server_id, ch.name AS channel_name, "
                            "sv.name AS server_name, ch.permissions AS permissions, ch.kind AS kind "
                            "FROM server_channels ch JOIN servers sv ON sv.id = ch.server_id "
                            "WHERE ch.kind = 'text' OR (ch.kind = 'secret' AND ch.is_reader = 1) "
                            "ORDER BY sv.created_at ASC, ch.position ASC"),
             {}, [&](const Statement& s) {
                 out.push_back(ForwardChannelDest{s.text("channel_id"), s.text("server_id"), s.optText("channel_name"),
                                                  s.optText("server_name"), s.optText("permissions"),
                                                  s.text("kind") == QStringLiteral("secret")});
             });
    return out;
}

void replaceRoles(Conn& c, const QString& serverId, const std::vector<CachedRole>& roles) {
    c.transaction([&](Conn& tx) {
        tx.execute(QStringLiteral("DELETE FROM server_roles WHERE server_id = ?"), {serverId});
        for (const auto& r : roles) {
            tx.execute(
                QStringLiteral("INSERT INTO server_roles (id, server_id, name, color, position, permissions, "
                               "display_separately, mentionable, is_everyone) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {r.id, serverId, r.name, optionalValue(r.color), r.position, r.permissions,
                 int64_t(r.displaySeparately ? 1 : 0), int64_t(r.mentionable ? 1 : 0), int64_t(r.isEveryone ? 1 : 0)});
        }
    });
}

std::vector<CachedRole> cachedRoles(Conn& c, const QString& serverId) {
    std::vector<CachedRole> out;
    c.select(QStringLiteral("SELECT * FROM server_roles WHERE server_id = ? ORDER BY position DESC"), {serverId},
             [&](const Statement& s) {
                 out.push_back(CachedRole{s.text("id"), s.text("name"), s.optInteger("color"), s.integer("position"),
                                          s.text("permissions"), s.integer("display_separately") == 1,
                                          s.integer("mentionable") == 1, s.integer("is_everyone") == 1});
             });
    return out;
}

// ------------------------------------------------------- friends, requests

void replaceFriends(Conn& c, const std::vector<FriendsCompanion>& rows) {
    c.transaction([&](Conn& tx) {
        deleteRows(tx, friendsTable());
        tx.announce(QStringLiteral("friends"));
        for (const auto& r : rows) insertRow(tx, friendsTable(), r.toColumns());
    });
}

void upsertFriend(Conn& c, const FriendsCompanion& row) {
    insertRow(c, friendsTable(), row.toColumns(), InsertMode::UpdateOnConflict);
}

void deleteFriend(Conn& c, const QString& userId) {
    deleteRows(c, friendsTable(), QStringLiteral("user_id = ?"), {userId});
}

std::optional<Friend> friendById(Conn& c, const QString& userId) {
    std::optional<Friend> out;
    c.select(QStringLiteral("SELECT * FROM friends WHERE user_id = ?"), {userId},
             [&](const Statement& s) { out = Friend::map(s); });
    return out;
}

std::vector<Friend> getFriends(Conn& c) {
    std::vector<Friend> out;
    c.select(QStringLiteral("SELECT * FROM friends ORDER BY username ASC, user_id ASC"), {},
             [&](const Statement& s) { out.push_back(Friend::map(s)); });
    return out;
}

int64_t friendCount(Conn& c) {
    return c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM friends")).value_or(0);
}

void replaceFriendRequests(Conn& c, const std::vector<FriendRequestsCompanion>& rows) {
    c.transaction([&](Conn& tx) {
        deleteRows(tx, friendRequestsTable());
        tx.announce(QStringLiteral("friend_requests"));
        for (const auto& r : rows) insertRow(tx, friendRequestsTable(), r.toColumns());
    });
}

void upsertFriendRequest(Conn& c, const FriendRequestsCompanion& row) {
    insertRow(c, friendRequestsTable(), row.toColumns(), InsertMode::UpdateOnConflict);
}

void deleteFriendRequest(Conn& c, const QString& userId) {
    deleteRows(c, friendRequestsTable(), QStringLiteral("user_id = ?"), {userId});
}

std::optional<FriendRequest> friendRequestById(Conn& c, const QString& userId) {
    std::optional<FriendRequest> out;
    c.select(QStringLiteral("SELECT * FROM friend_requests WHERE user_id = ?"), {userId},
             [&](const Statement& s) { out = FriendRequest::map(s); });
    return out;
}

std::vector<FriendRequest> friendRequests(Conn& c) {
    std::vector<FriendRequest> out;
    c.select(QStringLiteral("SELECT * FROM friend_requests ORDER BY created_at DESC"), {},
             [&](const Statement& s) { out.push_back(FriendRequest::map(s)); });
    return out;
}

int64_t incomingRequestCount(Conn& c) {
    return c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM friend_requests WHERE direction = 'in'")).value_or(0);
}

// ------------------------------------------------------------ blocked users

void upsertBlockedUser(Conn& c, const BlockedUserRow& r) {
    c.execute(QStringLiteral("INSERT INTO blocked_users (user_id, username, display_name, avatar, blocked_at) "
                             "VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id) DO UPDATE SET "
                             "username = excluded.username, display_name = excluded.display_name, "
                             "avatar = excluded.avatar, blocked_at = excluded.blocked_at"),
              {r.userId, optionalValue(r.username), optionalValue(r.displayName), optionalValue(r.avatar),
               toEpochMs(r.blockedAt)});
}

void deleteBlockedUser(Conn& c, const QString& userId) {
    c.execute(QStringLiteral("DELETE FROM blocked_users WHERE user_id = ?"), {userId});
}

std::vector<BlockedUserRow> listBlockedUsers(Conn& c) {
    std::vector<BlockedUserRow> out;
    c.select(QStringLiteral("SELECT * FROM blocked_users ORDER BY blocked_at DESC"), {}, [&](const Statement& s) {
        out.push_back(BlockedUserRow{s.text("user_id"), s.optText("username"), s.optText("display_name"),
                                     s.optText("avatar"),
                                     QDateTime::fromMSecsSinceEpoch(s.integer("blocked_at"), Qt::UTC)});
    });
    return out;
}

void replaceBlockedUsers(Conn& c, const std::vector<BlockedUserRow>& rows, const QSet<QString>& untouched) {
    c.transaction([&](Conn& tx) {
        for (const auto& stored : listBlockedUsers(tx)) {
            if (!untouched.contains(stored.userId)) deleteBlockedUser(tx, stored.userId);
        }
        for (const auto& r : rows) {
            if (!untouched.contains(r.userId)) upsertBlockedUser(tx, r);
        }
    });
}

bool isUserBlocked(Conn& c, const QString& userId) {
    if (userId.isEmpty()) return false;
    return c.scalarInt(QStringLiteral("SELECT 1 FROM blocked_users WHERE user_id = ?"), {userId}).has_value();
}

// ------------------------------------------------------------ per-user audio

std::vector<UserAudioPref> allUserAudioPrefs(Conn& c) {
    std::vector<UserAudioPref> out;
    c.select(QStringLiteral("SELECT * FROM user_audio_prefs"), {},
             [&](const Statement& s) { out.push_back(UserAudioPref::map(s)); });
    return out;
}

void upsertUserAudioPref(Conn& c, const UserAudioPrefsCompanion& row) {
    insertRow(c, userAudioPrefsTable(), row.toColumns(), InsertMode::UpdateOnConflict);
}

}  // namespace kavru::storage::q
