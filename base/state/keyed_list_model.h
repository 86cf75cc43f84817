#pragma once

// A list model that follows a list of rows with a key each.
//
// setRows(next) turns the current rows into `next` with the fewest row
// operations it can find: removals (contiguous runs in one
// beginRemoveRows), moves (every row outside the longest run of rows that
// kept their relative order, one beginMoveRows each), insertions
// (contiguous runs in one beginInsertRows) and dataChanged for kept rows
// whose content changed. It never resets the model, so a view keeps its
// scroll position, its current item and its delegates.
//
//     class ChatRowsModel : public KeyedListModel<ChatRow> {
//         Q_OBJECT
//     public:
//         enum Role { TextRole = Qt::UserRole + 1, ... };
//         QVariant data(const QModelIndex& index, int role) const override {
//             const ChatRow& row = rowAt(index.row()); ...
//         }
//         QHash<int, QByteArray> roleNames() const override { ... }
//     protected:
//         QString keyOf(const ChatRow& row) const override { return row.id; }
//     };
//
// A kept row counts as changed when sameContent() says so; by default that
// is !(a == b) when Row has operator==, else every kept row is reported.
// Keys must be unique: a list with a repeated key is refused with
// DuplicateRowKey and the model stays as it was.

#include <QAbstractListModel>
#include <QString>

#include <algorithm>
#include <concepts>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kavru {

class DuplicateRowKey : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

namespace detail {
// Indices (into `sequence`) of one longest strictly increasing subsequence.
std::vector<int> longestIncreasingRun(const std::vector<int>& sequence);
}  // namespace detail

template <class Row, class Key = QString>
class KeyedListModel : public QAbstractListModel {
public:
    explicit KeyedListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

    const std::vector<Row>& rows() const { return rows_; }
    const Row& rowAt(int index) const { return rows_.at(static_cast<std::size_t>(index)); }

    // The row index of a key, or -1.
    int indexOfKey(const Key& key) const {
        auto it = std::find(keys_.begin(), keys_.end(), key);
        return it == keys_.end() ? -1 : static_cast<int>(it - keys_.begin());
    }

    // Applies a new list of rows as row operations (never a reset).
    void setRows(std::vector<Row> next) {
        std::vector<Key> nextKeys;
        nextKeys.reserve(next.size());
        std::unordered_map<Key, int> nextIndex;
        nextIndex.reserve(next.size());
        for (std::size_t i = 0; i < next.size(); ++i) {
            Key key = keyOf(next[i]);
            auto [it, inserted] = nextIndex.emplace(key, static_cast<int>(i));
            if (!inserted)
                throw DuplicateRowKey("rows " + std::to_string(it->second) + " and " + std::to_string(i) +
                                      " of the new list share one key");
            nextKeys.push_back(std::move(key));
        }

        removeMissing(nextIndex);
        moveKept(nextIndex);
        const std::unordered_set<Key> kept(keys_.begin(), keys_.end());
        insertNew(next, nextKeys, kept);
        updateKept(next, kept);
    }

protected:
    virtual Key keyOf(const Row& row) const = 0;

    // Whether a kept row still shows the same content.
    virtual bool sameContent(const Row& before, const Row& after) const {
        if constexpr (std::equality_comparable<Row>)
            return before == after;
        else
            return false;
    }

private:
    void removeMissing(const std::unordered_map<Key, int>& nextIndex) {
        int i = static_cast<int>(keys_.size()) - 1;
        while (i >= 0) {
            if (nextIndex.count(keys_[static_cast<std::size_t>(i)])) {
                --i;
                continue;
            }
            const int last = i;
            while (i - 1 >= 0 && !nextIndex.count(keys_[static_cast<std::size_t>(i - 1)])) --i;
            beginRemoveRows(QModelIndex(), i, last);
            rows_.erase(rows_.begin() + i, rows_.begin() + last + 1);
            keys_.erase(keys_.begin() + i, keys_.begin() + last + 1);
            endRemoveRows();
            --i;
        }
    }

    // Every row left is kept; put them in their new relative order. The
    // longest run already in order stays; each other row moves to just
    // after the row that precedes it in the new order.
    void moveKept(const std::unordered_map<Key, int>& nextIndex) {
        const std::size_t n = keys_.size();
        if (n < 2) return;
        std::vector<int> targets(n);
        for (std::size_t i = 0; i < n; ++i) targets[i] = nextIndex.at(keys_[i]);

        std::unordered_set<Key> stable;
        for (int i : detail::longestIncreasingRun(targets)) stable.insert(keys_[static_cast<std::size_t>(i)]);
        if (stable.size() == n) return;

        // The kept keys in their new order.
        std::vector<std::pair<int, Key>> ordered;
        ordered.reserve(n);
        for (std::size_t i = 0; i < n; ++i) ordered.emplace_back(targets[i], keys_[i]);
        std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        for (std::size_t k = 0; k < ordered.size(); ++k) {
            const Key& key = ordered[k].second;
            if (stable.count(key)) continue;
            const int from = indexOfKey(key);
            const int destination = k == 0 ? 0 : indexOfKey(ordered[k - 1].second) + 1;
            if (destination == from || destination == from + 1) continue;
            const bool accepted = beginMoveRows(QModelIndex(), from, from, QModelIndex(), destination);
            Q_ASSERT(accepted);
            Q_UNUSED(accepted);
            const int to = destination > from ? destination - 1 : destination;
            moveOne(rows_, from, to);
            moveOne(keys_, from, to);
            endMoveRows();
        }
    }

    void insertNew(std::vector<Row>& next, const std::vector<Key>& nextKeys, const std::unordered_set<Key>& kept) {
        std::size_t i = 0;
        while (i < nextKeys.size()) {
            if (kept.count(nextKeys[i])) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < nextKeys.size() && !kept.count(nextKeys[end])) ++end;
            beginInsertRows(QModelIndex(), static_cast<int>(i), static_cast<int>(end - 1));
            for (std::size_t j = i; j < end; ++j) {
                rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(j), std::move(next[j]));
                keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(j), nextKeys[j]);
            }
            endInsertRows();
            i = end;
        }
    }

    // The rows now stand where `next` has them; take the new contents and
    // report the changed ones in contiguous runs. Rows inserted above were
    // moved out of `next` and are skipped by their keys.
    void updateKept(std::vector<Row>& next, const std::unordered_set<Key>& kept) {
        Q_ASSERT(next.size() == rows_.size());
        int runStart = -1;
        auto flush = [&](int endExclusive) {
            if (runStart >= 0) emit dataChanged(index(runStart), index(endExclusive - 1));
            runStart = -1;
        };
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            bool changed = false;
            if (kept.count(keys_[i])) {
                changed = !sameContent(rows_[i], next[i]);
                rows_[i] = std::move(next[i]);
            }
            if (changed) {
                if (runStart < 0) runStart = static_cast<int>(i);
            } else {
                flush(static_cast<int>(i));
            }
        }
        flush(static_cast<int>(rows_.size()));
    }

    template <class T>
    static void moveOne(std::vector<T>& items, int from, int to) {
        if (from < to)
            std::rotate(items.begin() + from, items.begin() + from + 1, items.begin() + to + 1);
        else
            std::rotate(items.begin() + to, items.begin() + from, items.begin() + from + 1);
    }

    std::vector<Row> rows_;
    std::vector<Key> keys_;
};

}  // namespace kavru
