/*
 * Answers the list view's role reads from the stored rows, wording day labels and notices at read
 * time.
 */
#include "shared/thread/thread_rows_model.h"

#include "shared/thread/thread_row_item.h"
#include "shared/thread/thread_rules.h"

namespace kavru::thread {

QVariant ThreadRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& row = rowAt(index.row());
    if (role == RowRole) return QVariant::fromValue<QObject*>(rowItemForQml(row, ownUserId_));
    if (role == KeyRole) return row.id;
    // The flag was set earlier from the neighbouring row, while the label uses the system zone;
    // placing rows with another zone could make the two disagree.
    if (role == DayLabelRole) return row.crossesDay ? dayLabel(row.createdAt, now_, language_) : QString();
    if (role == NoticeRole) return row.isSystem() ? noticeText(row.content, language_) : QString();
    return {};
}

QHash<int, QByteArray> ThreadRowsModel::roleNames() const {
    return {{RowRole, "row"}, {KeyRole, "key"}, {DayLabelRole, "dayLabel"}, {NoticeRole, "notice"}};
}

}  // namespace kavru::thread
