#pragma once

// A text selection across the rows of a message thread. Its two ends are
// kept as (row key, UTF-16 offset), so the selection survives delegate reuse
// and scrolling; the rows' order and texts are asked of the thread when
// needed. Only bodies and captions take part: the thread answers their texts.

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace kavru {

class ThreadSelection : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY changed)
public:
    struct End {
        QString key;
        int offset = 0;
        bool operator==(const End&) const = default;
    };

    explicit ThreadSelection(QObject* parent = nullptr) : QObject(parent) {}

    // The selectable rows in thread order. Ends on rows that left end the
    // selection's reach until they come back.
    Q_INVOKABLE void setRows(const QStringList& keys, const QStringList& texts);

    // A press: both ends at the point.
    Q_INVOKABLE void start(const QString& key, int offset);
    // A drag or a Shift-click: the moving end goes to the point.
    Q_INVOKABLE void extend(const QString& key, int offset);
    // A double-click: the word around the offset.
    Q_INVOKABLE void selectWord(const QString& key, int offset);
    Q_INVOKABLE void clear();

    // Something non-empty is selected.
    bool active() const;
    // The selected stretch of a row, [start, end) in its text; none when the
    // selection does not reach the row or is empty there.
    std::optional<std::pair<int, int>> partIn(const QString& key) const;
    Q_INVOKABLE int partStart(const QString& key) const;
    Q_INVOKABLE int partEnd(const QString& key) const;
    // Whether a non-empty part of the selection lies in the row.
    Q_INVOKABLE bool touches(const QString& key) const { return partIn(key).has_value(); }
    // The selected parts in thread order, joined by a line feed.
    Q_INVOKABLE QString text() const;

    const std::optional<End>& anchor() const { return anchor_; }
    const std::optional<End>& focus() const { return focus_; }

signals:
    void changed();

private:
    // The two ends in thread order with their row orders; none when either
    // row left the thread.
    std::optional<std::pair<std::pair<int, int>, std::pair<int, int>>> ordered() const;

    int orderOf(const QString& key) const { return static_cast<int>(keys_.indexOf(key)); }

    QStringList keys_;
    QStringList texts_;
    std::optional<End> anchor_;
    std::optional<End> focus_;
};

}  // namespace kavru
