#pragma once

// A loop test over a real database with helpers that store conversations,
// messages, reactions, blocks, names and cached pictures.

#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "proto/chat.pb.h"
#include "tests/support/db_loop_test.h"

#include <QDir>
#include <QFile>

namespace kavru::notification::test {

// The stored bytes of an attachment of that kind.
inline std::vector<uint8_t> attachmentOf(chat::v1::AttachmentKind kind) {
    chat::v1::Attachment a;
    a.set_kind(kind);
    a.set_filename("x");
    const std::string bytes = a.SerializeAsString();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

class NotificationDbTest : public kavru::sync::test::DatabaseLoopTest {
protected:
    void SetUp() override { openDatabase(); }

    void addDirect(const QString& id, const QString& peer, int64_t unread) {
        auto row = storage::ConversationsCompanion::insert(id, peer);
        row.unreadCount = unread;
        const auto job = [row](storage::Conn& c) { storage::q::insertConversationIfAbsent(c, row); };
        runTask(db->run(job));
    }
    void addGroup(const QString& id, const std::optional<QString>& name, int64_t unread) {
        auto row = storage::ConversationsCompanion::insert(id, QStringLiteral("p"));
        row.convType = QStringLiteral("group");
        row.groupName = name;
        row.unreadCount = unread;
        const auto job = [row](storage::Conn& c) { storage::q::insertConversationIfAbsent(c, row); };
        runTask(db->run(job));
    }
    void setUnread(const QString& id, int64_t unread) {
        const auto job = [id, unread](storage::Conn& c) {
            c.execute(QStringLiteral("UPDATE conversations SET unread_count = ? WHERE id = ?"), {unread, id});
        };
        runTask(db->run(job));
    }
    void addMessage(const QString& id, const QString& conv, const QString& sender, const QString& content, int64_t atMs,
                    std::optional<std::vector<uint8_t>> attachment = std::nullopt) {
        auto m = storage::MessagesCompanion::insert(id, conv, sender, content, 11, 2);
        m.createdAt = storage::fromEpochMs(atMs);
        if (attachment) m.attachment = attachment;
        const auto job = [m, atMs](storage::Conn& c) { storage::q::insertMessage(c, m, atMs); };
        runTask(db->run(job));
    }
    void deleteMessage(const QString& id) {
        const auto job = [id](storage::Conn& c) {
            c.execute(QStringLiteral("UPDATE messages SET deleted_by = 'author' WHERE id = ?"), {id});
        };
        runTask(db->run(job));
    }
    void editMessage(const QString& id, const QString& text) {
        const auto job = [id, text](storage::Conn& c) {
            c.execute(QStringLiteral("UPDATE messages SET content = ? WHERE id = ?"), {text, id});
        };
        runTask(db->run(job));
    }
    void addWaitingReaction(const QString& messageId, const QString& reactor, const QString& emoji, int64_t atMs) {
        const auto job = [=](storage::Conn& c) {
            c.execute(
                QStringLiteral("INSERT INTO message_reactions (message_id, reactor_id, emoji, server_ts, reacted, "
                               "waiting_since) VALUES (?, ?, ?, ?, 1, ?)"),
                {messageId, reactor, emoji, atMs, atMs});
        };
        runTask(db->run(job));
    }
    void block(const QString& userId) {
        const auto job = [userId](storage::Conn& c) {
            c.execute(QStringLiteral("INSERT INTO blocked_users (user_id, blocked_at) VALUES (?, 1)"), {userId});
        };
        runTask(db->run(job));
    }
    void name(const QString& userId, const std::optional<QString>& displayName,
              const std::optional<QString>& username = std::nullopt) {
        runTask(db->run(storage::q::upsertFaceDirectoryNames, QStringLiteral("user"), userId, displayName, username));
    }
    // A cached picture file and its stored hash.
    QString cachePicture(const QString& kind, const QString& id) {
        const QString root = dir.filePath(QStringLiteral("avatars"));
        QDir().mkpath(root + QLatin1Char('/') + kind);
        const QString path = root + QLatin1Char('/') + kind + QLatin1Char('/') + id;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("picture");
        runTask(db->run(storage::q::setAvatarCacheHash, kind, id, QStringLiteral("stamp")));
        return path;
    }
    QString avatarRoot() const { return dir.filePath(QStringLiteral("avatars")); }
};

}  // namespace kavru::notification::test
