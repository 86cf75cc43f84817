#pragma once

// Row multi-selection of a list: Control-click toggles a row, Shift-click adds
// the range from the last toggled row, select-all and clear. An optional limit
// caps how many rows may be picked. The controller never prunes ids that left
// the list: screens match the selection against their current rows.

#include <QObject>
#include <QStringList>

#include <optional>

namespace kavru {

class SelectionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList selected READ selected NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool atLimit READ atLimit NOTIFY changed)
    // Most ids that may be picked; -1 for no limit. Set once, when made.
    Q_PROPERTY(int limit READ limitOrNone WRITE setLimit CONSTANT)
public:
    explicit SelectionController(std::optional<int> limit = std::nullopt, QObject* parent = nullptr)
        : QObject(parent), limit_(limit) {}

    // In the order they were added.
    const QStringList& selected() const { return selected_; }
    int count() const { return static_cast<int>(selected_.size()); }
    bool isNotEmpty() const { return !selected_.isEmpty(); }
    bool atLimit() const { return limit_ && count() >= *limit_; }
    const std::optional<QString>& anchor() const { return anchor_; }
    int limitOrNone() const { return limit_.value_or(-1); }
    void setLimit(int limit) { limit_ = limit < 0 ? std::nullopt : std::optional<int>(limit); }
    Q_INVOKABLE bool contains(const QString& id) const { return selected_.contains(id); }

    // Removes a selected id, or adds one unless at the limit; the id becomes
    // the anchor.
    Q_INVOKABLE void toggle(const QString& id);
    // Adds the range from the anchor to the id within `items`; never removes
    // and never moves the anchor. Without a usable anchor: toggle.
    Q_INVOKABLE void extendTo(const QString& id, const QStringList& items);
    // Shift: extend; else the primary modifier: toggle. Answers whether the
    // click was a selection gesture.
    Q_INVOKABLE bool handleClick(const QString& id, const QStringList& items, bool shift, bool primary);
    Q_INVOKABLE void selectAll(const QStringList& items);
    Q_INVOKABLE void clear();
    // A key pressed inside the scope: Control+A or Command+A (no other
    // modifier, repeats too) selects every item unless there are none or a
    // text field has the focus; Escape clears a selection that is not
    // empty. Answers whether the key was used; an unused key travels on.
    Q_INVOKABLE bool handleKey(int key, int modifiers, const QStringList& items, bool textFieldFocused);

signals:
    void changed();

private:
    QStringList selected_;
    std::optional<int> limit_;
    std::optional<QString> anchor_;
};

}  // namespace kavru
