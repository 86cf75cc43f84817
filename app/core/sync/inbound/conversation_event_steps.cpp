#include "core/sync/inbound/conversation_event_steps.h"

#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/messages/message_scope.h"

namespace kavru::sync {
QString idsJson(const QStringList& ids) {
    Json a = Json::array();
    for (const auto& id : ids) a.push_back(id.toStdString());
    return QString::fromStdString(a.dump());
}

QCoro::Task<bool> conversationExists(storage::AppDatabase& db, QString id) {
    auto job = [id](storage::Conn& c) {
        return c.scalarInt(QStringLiteral("SELECT 1 FROM conversations WHERE id = ?"), {id}).has_value();
    };
    auto task = db.run(std::move(job));
    const bool exists = co_await task;
    co_return exists;
}

QCoro::Task<std::optional<ConversationSnapshot>> conversationSnapshot(storage::AppDatabase& db, QString id) {
    auto job = [id](storage::Conn& c) -> std::optional<ConversationSnapshot> {
        std::optional<ConversationSnapshot> out;
        c.select(QStringLiteral("SELECT * FROM conversations WHERE id = ?"), {id}, [&](const storage::Statement& s) {
            const auto row = storage::Conversation::map(s);
            const auto scope = messages::scopeOfConversation(row);
            out = ConversationSnapshot{
                row.convType, scope.kind == messages::MessageScopeKind::group ? scope.memberIds : QStringList{}};
        });
        return out;
    };
    auto task = db.run(std::move(job));
    auto snapshot = co_await task;
    co_return snapshot;
}

QCoro::Task<void> applyDirectInsert(storage::AppDatabase& db, DirectConversationInsert insert) {
    auto job = [insert](storage::Conn& c) {
        auto row = storage::ConversationsCompanion::insert(insert.conversationId, insert.peerId);
        if (insert.peerName) row.participantName = std::optional<QString>(*insert.peerName);
        row.lastMessageAt = std::optional<storage::DateTime>(insert.createdAt);
        row.convType = QStringLiteral("direct");
        row.memberCount = 2;
        if (storage::q::insertConversationIfAbsent(c, row)) {
            c.announce(QStringLiteral("conversations"));
            return;
        }
        c.execute(QStringLiteral("UPDATE conversations SET conv_type = 'direct', member_count = 2 WHERE id = ?"),
                  {insert.conversationId});
        if (insert.peerName) {
            c.execute(QStringLiteral(
                          "UPDATE conversations SET participant_name = ? WHERE id = ? AND participant_name IS NULL"),
                      {*insert.peerName, insert.conversationId});
        }
        c.announce(QStringLiteral("conversations"));
    };
    auto task = db.transaction(std::move(job));
    co_await task;
}

QCoro::Task<void> applyGroupInsert(storage::AppDatabase& db, GroupConversationInsert insert) {
    auto job = [insert](storage::Conn& c) {
        auto row = storage::ConversationsCompanion::insert(insert.conversationId, insert.creator);
        row.lastMessageAt = std::optional<storage::DateTime>(insert.createdAt);
        row.convType = QStringLiteral("group");
        row.memberIdsJson = std::optional<QString>(idsJson(insert.memberIds));
        row.memberCount = static_cast<int64_t>(insert.memberIds.size());
        if (insert.groupName) row.groupName = std::optional<QString>(*insert.groupName);
        row.groupAdminId = std::optional<QString>(insert.creator);
        if (storage::q::insertConversationIfAbsent(c, row)) {
            c.announce(QStringLiteral("conversations"));
            return;
        }
        c.execute(QStringLiteral("UPDATE conversations SET conv_type = 'group', group_admin_id = ? WHERE id = ?"),
                  {insert.creator, insert.conversationId});
        if (insert.groupName) {
            c.execute(QStringLiteral("UPDATE conversations SET group_name = ? WHERE id = ?"),
                      {*insert.groupName, insert.conversationId});
        }
        if (insert.membersKnown) {
            c.execute(
                QStringLiteral("UPDATE conversations SET member_ids_json = ?, member_count = ? WHERE id = ?"),
                {idsJson(insert.memberIds), static_cast<int64_t>(insert.memberIds.size()), insert.conversationId});
        }
        c.announce(QStringLiteral("conversations"));
    };
    auto task = db.transaction(std::move(job));
    co_await task;
}

QCoro::Task<void> applyGroupRename(storage::AppDatabase& db, QString conversationId, QString name) {
    auto job = [conversationId, name](storage::Conn& c) {
        if (c.execute(QStringLiteral("UPDATE conversations SET group_name = ? WHERE id = ?"), {name, conversationId}) >
            0) {
            c.announce(QStringLiteral("conversations"));
        }
    };
    auto task = db.run(std::move(job));
    co_await task;
}

QCoro::Task<void> applyMemberList(storage::AppDatabase& db, QString conversationId, QStringList members) {
    auto job = [conversationId, members](storage::Conn& c) {
        if (c.execute(QStringLiteral("UPDATE conversations SET member_ids_json = ? WHERE id = ?"),
                      {idsJson(members), conversationId}) > 0) {
            c.announce(QStringLiteral("conversations"));
        }
    };
    auto task = db.run(std::move(job));
    co_await task;
}

}  // namespace kavru::sync
