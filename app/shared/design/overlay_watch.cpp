/*
 * Filters the events of one window while active and reports presses outside the panels and changes
 * of size. Setting the panel, the anchor or the active flag picks the window again, so the filter
 * sits on at most one window and is removed when inactive.
 */
#include "shared/design/overlay_watch.h"

#include <QMouseEvent>

namespace kavru {

OverlayWatch::OverlayWatch(QObject* parent) : QObject(parent) {}

OverlayWatch::~OverlayWatch() {
    detach();
}

void OverlayWatch::setPanel(QQuickItem* panel) {
    panel_ = panel;
    attach();
    emit changed();
}

void OverlayWatch::setAnchor(QQuickItem* anchor) {
    anchor_ = anchor;
    attach();
    emit changed();
}

void OverlayWatch::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    attach();
    emit changed();
}

void OverlayWatch::attach() {
    QQuickWindow* window = nullptr;
    if (active_) {
        if (panel_ && panel_->window())
            window = panel_->window();
        else if (anchor_ && anchor_->window())
            window = anchor_->window();
    }
    if (window == window_) return;
    detach();
    window_ = window;
    if (window_) {
        size_ = window_->size();
        window_->installEventFilter(this);
    }
}

void OverlayWatch::detach() {
    if (window_) window_->removeEventFilter(this);
    window_ = nullptr;
}

bool OverlayWatch::contains(QQuickItem* item, QPointF scenePos) {
    if (!item || !item->isVisible()) return false;
    return item->contains(item->mapFromScene(scenePos));
}

bool OverlayWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || !active_) return false;
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF pos = mouse->scenePosition();
        // Either panel counts as inside even where it overlaps the anchor, since this test comes
        // first.
        if (contains(panel_, pos) || contains(otherPanel_, pos)) return false;
        const bool onAnchor = contains(anchor_, pos);
        // Read before the signal, because a handler may change `swallow` while this press is still
        // being handled.
        const bool swallow = swallow_;
        emit pressedOutside(onAnchor);
        return swallow;
    }
    if (event->type() == QEvent::Resize) {
        // Compared with the size recorded at attach or at the last change, so a resize event
        // without a new size stays silent.
        if (window_ && window_->size() != size_) {
            size_ = window_->size();
            emit windowResized();
        }
    }
    return false;
}

}  // namespace kavru
