#include "shared/thread/thread_row_item.h"

#include <QMetaProperty>
#include <gtest/gtest.h>

namespace kavru::thread {
namespace {

ThreadRow plainRow() {
    storage::Message m;
    m.id = "m1";
    m.conversationId = "c1";
    m.senderId = "alice";
    m.content = "hello @bob";
    m.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    m.status = 1;
    return ThreadRow::ofMessage(m, "alice");
}

// Delegates read a row object where they used to read a map: every field the
// map carries must read the same from the object, or a binding silently gets
// undefined.
TEST(ThreadRowItemTest, ReadsEveryFieldTheMapCarries) {
    std::vector<std::pair<const char*, ThreadRow>> rows;
    rows.emplace_back("plain", plainRow());
    {
        auto r = plainRow();
        r.editedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'100'000, Qt::UTC);
        r.reactions = {storage::ReactionTally{"👍", {"alice", "bob"}, std::nullopt, std::nullopt}};
        r.reply = ThreadReply{};
        r.reply->targetId = "m0";
        r.reply->text = "earlier";
        r.senderLabel = QString("Alice");
        r.failureNote = QString("offline");
        rows.emplace_back("edited, reacted, replying", r);
    }
    {
        auto r = plainRow();
        r.deletedBy = storage::MessageDeletedBy::moderator;
        rows.emplace_back("deleted", r);
    }
    {
        auto r = plainRow();
        r.attachment = ThreadAttachment{};
        r.attachment->kind = ThreadAttachment::Kind::file;
        r.attachment->filename = "a.pdf";
        r.attachment->size = 2048;
        rows.emplace_back("attachment", r);
    }

    for (const auto& [name, row] : rows) {
        SCOPED_TRACE(name);
        const QVariantMap map = row.toVariant("alice");
        ThreadRowItem item(row, "alice");
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QByteArray key = it.key().toUtf8();
            EXPECT_GE(item.metaObject()->indexOfProperty(key.constData()), 0) << key.constData();
            EXPECT_EQ(item.property(key.constData()), it.value()) << key.constData();
        }
        // No field beyond the map's, so the two forms cannot drift apart.
        const QMetaObject* meta = item.metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QString key = QString::fromLatin1(meta->property(i).name());
            if (key == QLatin1String("editedAt") && !row.editedAt) continue;  // undefined both ways
            EXPECT_TRUE(map.contains(key)) << key.toStdString();
        }
    }
}

}  // namespace
}  // namespace kavru::thread
