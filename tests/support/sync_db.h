#pragma once

// An in-memory database with the full schema, for the engine's
// synchronous, transaction-level operations.

#include "core/storage/queries.h"
#include "core/storage/schema.h"
#include "core/storage/sql.h"

#include <sqlite3.h>

#include <memory>

namespace kavru::sync::test {

class MemoryDb {
public:
    MemoryDb() {
        sqlite3* raw = nullptr;
        sqlite3_open(":memory:", &raw);
        conn_ = std::make_unique<storage::Conn>(raw);
        storage::createSchema(*conn_);
    }
    storage::Conn& c() { return *conn_; }

    void addDirect(const QString& id, const QString& peer, int64_t unread = 0) {
        auto row = storage::ConversationsCompanion::insert(id, peer);
        row.unreadCount = unread;
        storage::q::insertConversationIfAbsent(*conn_, row);
    }
    void addGroup(const QString& id, const QString& membersJson, const QString& admin = QString()) {
        auto row = storage::ConversationsCompanion::insert(id, QStringLiteral("p"));
        row.convType = QStringLiteral("group");
        row.memberIdsJson = std::optional<QString>(membersJson);
        if (!admin.isEmpty()) row.groupAdminId = std::optional<QString>(admin);
        storage::q::insertConversationIfAbsent(*conn_, row);
    }
    void addSecretChannel(const QString& id, const QString& server, const std::optional<QString>& readers,
                          const QString& kind = QStringLiteral("secret"), const QString& moderators = QString()) {
        conn_->execute(
            QStringLiteral("INSERT INTO server_channels (id, server_id, kind, name, position, readers, moderators) "
                           "VALUES (?, ?, ?, 'n', 0, ?, ?)"),
            {id, server, kind, readers ? storage::SqlValue(*readers) : storage::SqlValue(),
             moderators.isEmpty() ? storage::SqlValue() : storage::SqlValue(moderators)});
    }
    storage::Message addMessage(const QString& id, const QString& conv, const QString& sender, const QString& content,
                                int64_t createdMs = 1000, int64_t status = 2, int64_t msgType = 11) {
        auto m = storage::MessagesCompanion::insert(id, conv, sender, content, msgType, status);
        m.createdAt = storage::fromEpochMs(createdMs);
        storage::q::insertMessage(*conn_, m, createdMs);
        return *storage::q::messageById(*conn_, id);
    }
    std::optional<storage::Message> message(const QString& id) { return storage::q::messageById(*conn_, id); }

private:
    std::unique_ptr<storage::Conn> conn_;
};

}  // namespace kavru::sync::test
