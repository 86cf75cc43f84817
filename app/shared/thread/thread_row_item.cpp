#include "shared/thread/thread_row_item.h"

#include "shared/thread/link_text.h"

#include <QQmlEngine>

#include <unordered_set>

namespace kavru::thread {

ThreadRowItem::ThreadRowItem(ThreadRow row, QString ownUserId, QObject* parent)
    : QObject(parent), row_(std::move(row)), ownUserId_(std::move(ownUserId)) {}

QString ThreadRowItem::deletedBy() const {
    return row_.deletedBy ? storage::deletedByName(*row_.deletedBy) : QString();
}

QVariantList ThreadRowItem::reactions() const {
    QVariantList tallies;
    tallies.reserve(static_cast<qsizetype>(row_.reactions.size()));
    for (const auto& t : row_.reactions) {
        tallies.append(QVariantMap{
            {QStringLiteral("emoji"), t.emoji},
            {QStringLiteral("count"), static_cast<qlonglong>(t.count ? *t.count : t.reactorIds.size())},
            {QStringLiteral("mine"), t.isMine(ownUserId_)},
        });
    }
    return tallies;
}

QVariantList ThreadRowItem::mentions() const {
    return mentionRunList(row_.mentions);
}

ThreadRowItem* ThreadRowItems::itemFor(const ThreadRow& row) {
    auto& slot = items_[row.id];
    if (slot && slot->row() == row) return slot;
    auto* made = new ThreadRowItem(row, ownUserId_);
    QQmlEngine::setObjectOwnership(made, QQmlEngine::JavaScriptOwnership);
    slot = made;
    return made;
}

void ThreadRowItems::keepOnly(const std::vector<ThreadRow>& rows) {
    if (items_.size() <= rows.size()) return;
    std::unordered_set<QString> listed;
    listed.reserve(rows.size());
    for (const auto& row : rows) listed.insert(row.id);
    for (auto it = items_.begin(); it != items_.end();) {
        if (!listed.count(it->first) || !it->second)
            it = items_.erase(it);
        else
            ++it;
    }
}

}  // namespace kavru::thread
