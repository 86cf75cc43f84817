#pragma once

// A room's rows as its list draws them (newest first, as the list grows
// upwards): each row as an object read by property, its key, the label of
// the day it opens and the words of a notice, in the view's language.

#include "base/state/keyed_list_model.h"
#include "shared/thread/thread_row.h"

#include <QDateTime>
#include <QString>

namespace kavru::thread {

class ThreadRowsModel final : public KeyedListModel<ThreadRow> {
    Q_OBJECT
public:
    enum Role { RowRole = Qt::UserRole + 1, KeyRole, DayLabelRole, NoticeRole };
    using KeyedListModel::KeyedListModel;
    // Whose rows are "mine" (their reactions marked as the user's).
    void setOwnUserId(QString id) { ownUserId_ = std::move(id); }
    // The words of day labels and notices: the language and today.
    void setWording(QString language, QDateTime now) {
        language_ = std::move(language);
        now_ = std::move(now);
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const ThreadRow& row) const override { return row.id; }

private:
    QString ownUserId_;
    QString language_ = QStringLiteral("en");
    QDateTime now_;
};

}  // namespace kavru::thread
