/*
 * Computes positions for popovers and menus from plain rectangles and sizes, and blocks the
 * reopening that would follow a close by a press on the same anchor.
 */
#include "shared/design/overlay_layout.h"

#include <algorithm>

namespace kavru {

PopoverPlacement placePopover(QSizeF window, QRectF anchor, double width, PopoverAlignment alignment,
                              double panelHeight) {
    const double W = window.width();
    const double H = window.height();
    const double roomBelow = H - anchor.bottom() - kPopoverGap - kPopoverMargin;
    const double roomAbove = anchor.top() - kPopoverMargin - kPopoverGap;
    PopoverPlacement p;
    p.alignment = alignment;
    // With a window 600 high and an anchor from 370 to 400, 188 is left below and 358 above, so
    // the panel goes above; 200 high, it gets its top at 370 - 4 - 200 = 166.
    p.below = roomBelow >= kPopoverPreferBelow || roomBelow >= roomAbove;
    p.maxHeight = std::clamp(p.below ? roomBelow : roomAbove, 32.0, std::max(32.0, H));
    double left = alignment == PopoverAlignment::start ? anchor.left() : anchor.right() - width;
    const double upper = std::clamp(W - kPopoverMargin - width, 0.0, std::max(0.0, W));
    // `upper` may be smaller than the margin, and std::clamp needs its low bound no higher than
    // its high one: window 300 and panel 320 give upper 0 and left 0.
    left = std::clamp(left, std::min(kPopoverMargin, upper), upper);
    p.left = left;
    p.top = p.below ? anchor.bottom() + kPopoverGap : anchor.top() - kPopoverGap - std::min(panelHeight, p.maxHeight);
    return p;
}

void PopoverReopenGuard::closedByAnchorPress(const void* anchor) {
    anchor_ = anchor;
    pressedAtMs_ = clock_.nowMs();
}

bool PopoverReopenGuard::allowOpen(const void* anchor) {
    const bool blocked = anchor && anchor == anchor_ && clock_.nowMs() - pressedAtMs_ < kWindowMs;
    // Cleared on each call, so one press blocks at most one opening.
    anchor_ = nullptr;
    pressedAtMs_ = 0;
    return !blocked;
}

double menuLeftEdge(QRectF anchor, double menuWidth, double overlayWidth) {
    if (anchor.left() + menuWidth > overlayWidth && menuWidth <= anchor.right())
        return anchor.left() - (menuWidth - anchor.width());
    return anchor.left();
}

double menuTopEdge(QRectF anchor, double menuHeight, double overlayHeight) {
    double top = anchor.bottom();
    if (top + menuHeight > overlayHeight) top = overlayHeight - menuHeight;
    return std::max(0.0, top);
}

}  // namespace kavru
