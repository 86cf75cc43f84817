#include "features/groups/map_rows_model.h"

namespace kavru::groups {

MapRowsModel::MapRowsModel(QByteArrayList roles, QObject* parent) : KeyedListModel(parent), roles_(std::move(roles)) {}

QVariant MapRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const int at = role - Qt::UserRole - 1;
    if (at < 0 || at >= roles_.size()) return {};
    return rowAt(index.row()).value(QString::fromLatin1(roles_.at(at)));
}

QHash<int, QByteArray> MapRowsModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + 1 + i, roles_.at(i));
    return names;
}

QVariantMap MapRowsModel::rowMap(int index) const {
    if (index < 0 || index >= rowCount()) return {};
    return rowAt(index);
}

}  // namespace kavru::groups
