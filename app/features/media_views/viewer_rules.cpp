/*
 * Zoom limits, dismiss thresholds and fading are pure functions; DragDismiss keeps the offset they
 * judge. A touch drag runs begin, then move, then end, while edgeMove starts dragging without
 * begin.
 */
#include "features/media_views/viewer_rules.h"

#include <algorithm>
#include <cmath>

namespace kavru::media_views {

double clampZoom(double scale) {
    // std::clamp would hand NaN back unchanged; infinity goes to 1.0 here, not to 8.0.
    if (!std::isfinite(scale)) return kMinZoom;
    return std::clamp(scale, kMinZoom, kMaxZoom);
}

bool startsDismissDrag(int pointers, bool touch, double scale) {
    return pointers == 1 && touch && scale <= 1.0;
}

bool dismissesOnRelease(double offsetY, double velocityY) {
    return offsetY > kDismissDistance || velocityY > kDismissVelocity;
}

double fadeFactor(QPointF offset, double shortSide) {
    // Written so that NaN is caught too. An offset of (30, 40) with a side of 200 gives 1 − 50/200
    // = 0.75.
    if (!(shortSide > 0)) return 1.0;
    const double t = std::clamp(std::hypot(offset.x(), offset.y()) / shortSide, 0.0, 1.0);
    return 1.0 - t;
}

void DragDismiss::begin(int pointers, bool touch, double scale) {
    dragging_ = startsDismissDrag(pointers, touch, scale);
    emit changed();
}

void DragDismiss::move(double dy, int pointers) {
    if (!dragging_) return;
    if (pointers >= 2) {
        dragging_ = false;
        offset_ = {};
    } else {
        offset_.ry() += dy;
    }
    emit changed();
}

bool DragDismiss::end(double velocityY) {
    if (!dragging_) return false;
    dragging_ = false;
    const bool dismiss = dismissesOnRelease(offset_.y(), velocityY);
    // A dismissing release keeps the offset, so the photo doesn't jump back first.
    if (!dismiss) offset_ = {};
    emit changed();
    return dismiss;
}

void DragDismiss::edgeMove(double dx) {
    dragging_ = true;
    offset_ = QPointF(std::max(0.0, offset_.x() + dx), 0.0);
    emit changed();
}

void DragDismiss::reset() {
    dragging_ = false;
    offset_ = {};
    emit changed();
}

}  // namespace kavru::media_views
