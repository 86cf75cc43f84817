#pragma once

// A keyed list model over rows given as maps: each role is one key of the
// map, and "key" names the row. Views read `model.<role>`.

#include "base/state/keyed_list_model.h"

#include <QByteArrayList>
#include <QVariantMap>

namespace kavru::groups {

class MapRowsModel final : public KeyedListModel<QVariantMap> {
    Q_OBJECT
public:
    explicit MapRowsModel(QByteArrayList roles, QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE QVariantMap rowMap(int index) const;

protected:
    QString keyOf(const QVariantMap& row) const override { return row.value(QStringLiteral("key")).toString(); }

private:
    QByteArrayList roles_;
};

}  // namespace kavru::groups
