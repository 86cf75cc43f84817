/*
 * Holds a copy of a row for QML and converts mentions and the deletion kind anew at each read.
 */
#include "shared/thread/thread_row_item.h"

#include "shared/thread/link_text.h"

#include <QQmlEngine>

namespace kavru::thread {

ThreadRowItem::ThreadRowItem(ThreadRow row, QString ownUserId, QObject* parent)
    : QObject(parent), row_(std::move(row)), ownUserId_(std::move(ownUserId)) {}

QString ThreadRowItem::deletedBy() const {
    return row_.deletedBy ? storage::deletedByName(*row_.deletedBy) : QString();
}

QVariantList ThreadRowItem::mentions() const {
    return mentionRunList(row_.mentions);
}

ThreadRowItem* rowItemForQml(const ThreadRow& row, const QString& ownUserId) {
    auto* item = new ThreadRowItem(row, ownUserId);
    // Ownership is set explicitly because the engine adopts by itself only objects returned from
    // invokable calls, not ones handed over in a model's QVariant.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::JavaScriptOwnership);
    return item;
}

}  // namespace kavru::thread
