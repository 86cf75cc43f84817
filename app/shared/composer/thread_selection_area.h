#pragma once

// Drives a ThreadSelection from the pointer over a thread's list: it filters
// the mouse events of its children, so the rows keep their own clicks. A
// drag over message texts selects (and stops the list from flicking), a
// Shift+click extends, a double-click selects a word, a plain click clears,
// a secondary click keeps the selection for the menu; while a drag is within
// 24 px of the top or bottom edge (or beyond it) the list scrolls, also while
// the pointer rests there, and the selection follows the rows that come into
// view. A selection gesture gives the thread
// the keyboard focus, and Ctrl+C copies the selection only while the thread
// has it (a field, the composer above all, keeps its own Ctrl+C). A text takes part when
// it carries a non-empty `selectionKey` (its row's key) and `positionAt`.

#include "base/time/clock.h"
#include "shared/composer/thread_selection.h"
#include "shared/design/design_services.h"

#include <QPointer>
#include <QQuickItem>

#include <optional>

namespace kavru {

class ThreadSelectionArea : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(kavru::ThreadSelection* selection READ selection CONSTANT)
    // The flickable that scrolls near the edges.
    Q_PROPERTY(QQuickItem* list READ list WRITE setList NOTIFY listChanged)
    // Off on compact windows: the thread then has no text selection.
    Q_PROPERTY(bool selecting MEMBER selecting_ NOTIFY selectingChanged)
public:
    static constexpr qreal kEdge = 24;
    static constexpr qreal kEdgeStep = 12;
    static constexpr int64_t kEdgeFrameMs = 16;
    // Made in QML: takes its services from its engine (engine_services.h).
    void classBegin() override;

    explicit ThreadSelectionArea(QQuickItem* parent = nullptr);

    ThreadSelection* selection() { return &selection_; }
    QQuickItem* list() const { return list_; }
    void setList(QQuickItem* list);
    DesignServices* services() const { return services_; }
    void useServices(DesignServices* services);

    // Puts the selected text on the clipboard; answers it.
    Q_INVOKABLE QString copySelection();
    // Whether the menu of the message with this key offers the selection's
    // "Copy": the area selects and a non-empty part of the selection lies in
    // the message.
    Q_INVOKABLE bool offersCopy(const QString& key) const;

signals:
    void listChanged();
    void selectingChanged();
    void servicesChanged();
    void copied(const QString& text);

protected:
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    struct Hit {
        QString key;
        int offset = 0;
    };
    std::optional<Hit> hitAt(QQuickItem* under, QPointF scenePos) const;
    // -1 within the top band (or above it), 1 within the bottom one, else 0.
    int edgeAt(QPointF scenePos) const;
    void scrollNearEdge(QPointF scenePos);
    void scrollBy(int direction);
    void edgeFrame();
    void endDrag();
    bool dragTo(const QSinglePointEvent& mouse);
    void takeKeys();
    bool threadHasKeys() const;

    ThreadSelection selection_;
    QPointer<QQuickItem> list_;
    bool dragging_ = false;
    bool selecting_ = true;
    DesignServices* services_ = nullptr;
    // Scrolling on while the pointer rests in an edge band.
    TimerHandle edgeScroll_;
    QPointF lastScenePos_;
};

}  // namespace kavru
