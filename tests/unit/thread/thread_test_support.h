#pragma once

// A temporary database with a thread of numbered messages, for the thread
// and chat tests.

#include "core/storage/queries.h"
#include "tests/unit/storage/db_fixture.h"

namespace kavru::thread::test {

using storage::Message;
using storage::MessagesCompanion;

class ThreadDbTest : public storage::test::DbTest {
protected:
    static constexpr int64_t kStartMs = 1'700'000'000'000;

    // Messages "m0".."m<count-1>" of `conv`, one second apart from `firstAtMs`
    // (oldest first), sent by `sender`.
    void fill(const QString& conv, int count, const QString& sender = QStringLiteral("peer"),
              int64_t firstAtMs = kStartMs, int firstIndex = 0) {
        tx([=](storage::Conn& c) {
            for (int i = 0; i < count; ++i) {
                auto m = MessagesCompanion::insert(QStringLiteral("m%1").arg(firstIndex + i), conv, sender,
                                                   QStringLiteral("text %1").arg(firstIndex + i), 0, 2);
                m.createdAt = storage::fromEpochMs(firstAtMs + int64_t(i) * 1000);
                storage::q::insertMessage(c, m, firstAtMs);
            }
            return 0;
        });
    }
    void message(const QString& conv, const QString& id, const QString& sender, int64_t atMs, int64_t status = 2,
                 std::optional<QString> replyTo = std::nullopt) {
        tx([=](storage::Conn& c) {
            auto m = MessagesCompanion::insert(id, conv, sender, QStringLiteral("text of ") + id, 0, status);
            m.createdAt = storage::fromEpochMs(atMs);
            if (replyTo) m.replyTo = replyTo;
            storage::q::insertMessage(c, m, atMs);
            return 0;
        });
    }
    void conversation(const QString& id, const QString& type, const QString& participant = QStringLiteral("peer")) {
        tx([=](storage::Conn& c) {
            auto row = storage::ConversationsCompanion::insert(id, participant);
            row.convType = type;
            row.unreadCount = int64_t(3);
            row.memberCount = int64_t(type == QLatin1String("group") ? 3 : 2);
            storage::q::insertConversationIfAbsent(c, row);
            return 0;
        });
    }
    static QStringList ids(const std::vector<Message>& rows) {
        QStringList out;
        for (const auto& m : rows) out << m.id;
        return out;
    }
};

}  // namespace kavru::thread::test
