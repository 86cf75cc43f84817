/*
 * Turns mouse gestures over a thread's rows into a text selection, scrolls the list when a drag
 * nears its edge, and copies the selection. The child event filter sees presses on the rows first
 * and starts the drag. The first drag move takes the pointer grab, after which moves and the
 * release arrive at the area's own handlers. Both routes share dragTo and endDrag, and hitAt
 * translates each point into a row key and offset.
 */
#include "shared/composer/thread_selection_area.h"

#include "shared/design/engine_services.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>

#include <algorithm>

namespace kavru {
namespace {

// An item without the property gives an empty key, which hitAt takes as not selectable.
QString keyOf(const QQuickItem* item) {
    const QVariant key = item->property("selectionKey");
    return key.isValid() ? key.toString() : QString();
}

}  // namespace

ThreadSelectionArea::ThreadSelectionArea(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("thread-selection-area"));
    // Without this childMouseEventFilter would not be called, and the rows would get their presses
    // with no selection started.
    setFiltersChildMouseEvents(true);
    setFlag(QQuickItem::ItemIsFocusScope, false);
    setActiveFocusOnTab(false);
    setAcceptedMouseButtons(Qt::LeftButton);
}

void ThreadSelectionArea::setList(QQuickItem* list) {
    if (list == list_) return;
    list_ = list;
    emit listChanged();
}

void ThreadSelectionArea::useServices(DesignServices* services) {
    if (services == services_) return;
    services_ = services;
    emit servicesChanged();
}

QString ThreadSelectionArea::copySelection() {
    const QString text = selection_.text();
    // An empty selection must not wipe what the clipboard already holds.
    if (text.isEmpty()) return text;
    QGuiApplication::clipboard()->setText(text);
    emit copied(text);
    return text;
}

bool ThreadSelectionArea::offersCopy(const QString& key) const {
    return selecting_ && !key.isEmpty() && selection_.touches(key);
}

std::optional<ThreadSelectionArea::Hit> ThreadSelectionArea::hitAt(QQuickItem* under, QPointF scenePos) const {
    // The deepest selectable text under the point, topmost first.
    const auto children = under->childItems();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QQuickItem* child = *it;
        if (!child->isVisible()) continue;
        const QPointF local = child->mapFromScene(scenePos);
        const bool inside = child->contains(local);
        // A child that does not clip may show its own children outside its bounds, so only a
        // clipping one can be skipped here.
        if (!inside && child->clip()) continue;
        // Descendants are asked before the child itself, which makes the deepest text win.
        if (auto hit = hitAt(child, scenePos)) return hit;
        if (!inside) continue;
        const QString key = keyOf(child);
        if (key.isEmpty()) continue;
        int offset = 0;
        // The offset comes from the item's own positionAt, given the point in that item's
        // coordinates. If the call cannot be made, the item is passed over and the search goes on
        // with its siblings.
        if (!QMetaObject::invokeMethod(child, "positionAt", Q_RETURN_ARG(int, offset), Q_ARG(qreal, local.x()),
                                       Q_ARG(qreal, local.y())))
            continue;
        return Hit{key, offset};
    }
    return std::nullopt;
}

int ThreadSelectionArea::edgeAt(QPointF scenePos) const {
    if (!list_) return 0;
    const qreal y = list_->mapFromScene(scenePos).y();
    // A pointer dragged outside the list counts too: a negative y scrolls up, and a y beyond the
    // height scrolls down.
    if (y < kEdge) return -1;
    if (y > list_->height() - kEdge) return 1;
    return 0;
}

void ThreadSelectionArea::scrollNearEdge(QPointF scenePos) {
    lastScenePos_ = scenePos;
    const int direction = edgeAt(scenePos);
    if (direction == 0) {
        edgeScroll_.cancel();
        return;
    }
    scrollBy(direction);
    // A running timer is left alone, since restarting it on each move would keep putting off its
    // next frame. Without services only the moves themselves scroll.
    if (!edgeScroll_.active() && services_) {
        edgeScroll_ = services_->clock().periodic(kEdgeFrameMs, [this] { edgeFrame(); });
    }
}

// One step towards the edge, kept within the list's ends.
void ThreadSelectionArea::scrollBy(int direction) {
    const qreal originY = list_->property("originY").toReal();
    const qreal lowest = originY - list_->property("topMargin").toReal();
    const qreal highest = originY + list_->property("contentHeight").toReal() - list_->height() +
                          list_->property("bottomMargin").toReal();
    const qreal contentY = list_->property("contentY").toReal();
    // With originY -50, a top margin of 10, content 2000 high, a list 600 high and a bottom margin
    // of 20, contentY stays between -60 and 1370. The max keeps the range valid when the content
    // is shorter than the list.
    const qreal next = std::clamp(contentY + direction * kEdgeStep, lowest, std::max(lowest, highest));
    if (next != contentY) list_->setProperty("contentY", next);
}

// The pointer rests in an edge band: the list goes on scrolling, and the
// selection reaches what is under the pointer now.
void ThreadSelectionArea::edgeFrame() {
    const int direction = dragging_ ? edgeAt(lastScenePos_) : 0;
    if (direction == 0) {
        edgeScroll_.cancel();
        return;
    }
    scrollBy(direction);
    if (const auto hit = hitAt(this, lastScenePos_)) selection_.extend(hit->key, hit->offset);
}

void ThreadSelectionArea::endDrag() {
    dragging_ = false;
    edgeScroll_.cancel();
}

// Returning true keeps the event from the row under the pointer; returning false lets the row
// handle it as well.
bool ThreadSelectionArea::childMouseEventFilter(QQuickItem*, QEvent* event) {
    if (!selecting_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Qt Quick hands filters its own single-point event under the mouse
        // types, not always a QMouseEvent: read it as what both are.
        auto* mouse = static_cast<QSinglePointEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;  // a secondary click keeps the selection
        const auto hit = hitAt(this, mouse->scenePosition());
        if (!hit) {
            // A press beside any text drops the selection but is still passed on, so other
            // controls in the rows go on working.
            selection_.clear();
            endDrag();
            return false;
        }
        if (mouse->modifiers() & Qt::ShiftModifier) {
            selection_.extend(hit->key, hit->offset);
            dragging_ = true;
            takeKeys();
            return true;
        }
        selection_.start(hit->key, hit->offset);
        dragging_ = true;
        // Passed on because this may be a plain click meant for the row. The event is taken from
        // it only once the pointer moves.
        return false;
    }
    case QEvent::MouseMove: {
        if (!dragTo(*static_cast<QSinglePointEvent*>(event))) return false;
        // Hold the pointer for the rest of the drag: the list must not flick.
        if (!keepMouseGrab()) {
            grabMouse();
            setKeepMouseGrab(true);
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        endDrag();
        return false;
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QSinglePointEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const auto hit = hitAt(this, mouse->scenePosition());
        if (!hit) return false;
        selection_.selectWord(hit->key, hit->offset);
        // Has no effect if the double-click found no word, because the selection is then empty.
        takeKeys();
        return true;
    }
    default:
        return false;
    }
}

bool ThreadSelectionArea::dragTo(const QSinglePointEvent& mouse) {
    if (!dragging_) return false;
    // A move without the left button means the release went elsewhere, so the drag ends here
    // instead of following a free pointer.
    if (!(mouse.buttons() & Qt::LeftButton)) {
        endDrag();
        return false;
    }
    // Between rows there may be no hit; the moving end then stays where it was while the edge
    // scrolling below still runs.
    if (const auto hit = hitAt(this, mouse.scenePosition())) selection_.extend(hit->key, hit->offset);
    scrollNearEdge(mouse.scenePosition());
    takeKeys();
    return true;
}

// A selection made by a gesture takes the keyboard, so that Ctrl+C copies it;
// a plain click leaves the focus where it was (the composer keeps it).
void ThreadSelectionArea::takeKeys() {
    if (selection_.active() && !hasActiveFocus()) forceActiveFocus(Qt::MouseFocusReason);
}

bool ThreadSelectionArea::threadHasKeys() const {
    const QQuickItem* focus = window() ? window()->activeFocusItem() : nullptr;
    if (!focus) return false;
    // Climbs from the focused item towards the area. If the focus lies outside, the climb ends at
    // the root and the check after the loop answers false. A read-only text edit does not stop it,
    // so the thread's selection can still be copied from there.
    for (const QQuickItem* it = focus; it && it != this; it = it->parentItem()) {
        // A field inside the thread keeps its own Ctrl+C.
        if (it->inherits("QQuickTextInput") || (it->inherits("QQuickTextEdit") && !it->property("readOnly").toBool()))
            return false;
    }
    return focus == this || isAncestorOf(focus);
}

// Once a drag was taken from the rows, the area holds the pointer itself.
void ThreadSelectionArea::mouseMoveEvent(QMouseEvent* event) {
    event->setAccepted(dragTo(*event));
}

void ThreadSelectionArea::mouseReleaseEvent(QMouseEvent* event) {
    // endDrag can run again through mouseUngrabEvent when the grab is released; a second run
    // changes nothing.
    endDrag();
    setKeepMouseGrab(false);
    ungrabMouse();
    event->accept();
}

// When something else takes the pointer no release arrives here, and without this the edge timer
// would go on scrolling.
void ThreadSelectionArea::mouseUngrabEvent() {
    endDrag();
    setKeepMouseGrab(false);
}

void ThreadSelectionArea::mousePressEvent(QMouseEvent* event) {
    // Ignored so that the area does not take the pointer on a press; it grabs it only when a drag
    // moves.
    event->ignore();
}

void ThreadSelectionArea::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) && selection_.active() && threadHasKeys()) {
        copySelection();
        event->accept();
        return;
    }
    // With nothing selected, or with the focus in an editable field, the copy keys get the default
    // handling like other keys.
    QQuickItem::keyPressEvent(event);
}

void ThreadSelectionArea::classBegin() {
    // The base class does its own setup in classBegin, so it has to be called from the override.
    // The services fetched next supply the clock for edge scrolling.
    QQuickItem::classBegin();
    useServices(&EngineServices::of<DesignServices>(this));
}

}  // namespace kavru
