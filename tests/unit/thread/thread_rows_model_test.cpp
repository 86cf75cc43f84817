// A room's rows as its list reads them: one model for every room, each row
// an object of the row read for the user (their reactions marked), a day
// label only where a row opens a day and a notice's words only for notices.
#include "shared/thread/thread_row_item.h"
#include "shared/thread/thread_rows_model.h"

#include <gtest/gtest.h>

namespace kavru::thread {
namespace {

ThreadRow rowsModelTestRow(const char* id, int64_t msgType, bool crossesDay) {
    storage::Message m;
    m.id = id;
    m.conversationId = "room";
    m.senderId = "bob";
    m.content = "hi";
    m.msgType = msgType;
    m.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    m.status = 1;
    ThreadRow row = ThreadRow::ofMessage(m, "me");
    row.crossesDay = crossesDay;
    row.reactions = {storage::ReactionTally{"👍", {"me", "bob"}, std::nullopt, std::nullopt}};
    return row;
}

TEST(ThreadRowsModelTest, EachRowReadsForTheUserWithItsDayAndNotice) {
    ThreadRowsModel model;
    model.setOwnUserId("me");
    model.setWording("en", QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
    model.setRows({rowsModelTestRow("plain", 0, false), rowsModelTestRow("opens a day", 0, true),
                   rowsModelTestRow("notice", 100, false)});
    struct Case {
        int index;
        QString key;
        bool dayLabel;
        bool notice;
    } cases[] = {{0, "plain", false, false}, {1, "opens a day", true, false}, {2, "notice", false, true}};
    for (const Case& c : cases) {
        const QModelIndex at = model.index(c.index);
        EXPECT_EQ(model.data(at, ThreadRowsModel::KeyRole).toString(), c.key);
        auto* item = qobject_cast<ThreadRowItem*>(model.data(at, ThreadRowsModel::RowRole).value<QObject*>());
        ASSERT_NE(item, nullptr) << c.key.toStdString();
        EXPECT_EQ(item->id(), c.key);
        EXPECT_TRUE(item->reactions().value(0).toMap().value("mine").toBool()) << c.key.toStdString();
        delete item;
        EXPECT_EQ(!model.data(at, ThreadRowsModel::DayLabelRole).toString().isEmpty(), c.dayLabel)
            << c.key.toStdString();
        EXPECT_EQ(!model.data(at, ThreadRowsModel::NoticeRole).toString().isEmpty(), c.notice) << c.key.toStdString();
    }
    EXPECT_EQ(model.roleNames().value(ThreadRowsModel::RowRole), QByteArray("row"));
}

}  // namespace
}  // namespace kavru::thread
