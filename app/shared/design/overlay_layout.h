#pragma once

// Where anchored popovers and row-action menus stand, and the reopen guard
// that keeps a second click on a trigger from reopening its popover.

#include "base/time/clock.h"

#include <QRectF>
#include <QSizeF>

#include <cstdint>

namespace kavru {

enum class PopoverAlignment { start, end };

struct PopoverPlacement {
    double left = 0;
    double top = 0;  // top edge of the panel (needs the panel's height when above)
    double maxHeight = 0;
    bool below = true;
    PopoverAlignment alignment = PopoverAlignment::start;

    bool operator==(const PopoverPlacement&) const = default;
};

inline constexpr double kPopoverGap = 4;
inline constexpr double kPopoverMargin = 8;
inline constexpr double kPopoverPreferBelow = 240;

// The panel's place in a window of `window` for an anchor rectangle, a
// panel `width` wide and, when it opens above, `panelHeight` high.
PopoverPlacement placePopover(QSizeF window, QRectF anchor, double width, PopoverAlignment alignment,
                              double panelHeight = 0);

// Remembers the anchor whose popover a press on that same anchor just
// closed, so the click that follows does not reopen it.
class PopoverReopenGuard {
public:
    static constexpr int64_t kWindowMs = 400;

    explicit PopoverReopenGuard(const Clock& clock) : clock_(clock) {}

    // A press outside the panel landed on its anchor.
    void closedByAnchorPress(const void* anchor);
    // Asked by every opening on a medium window: whether the opening goes
    // ahead. Clears the guard either way.
    bool allowOpen(const void* anchor);

private:
    const Clock& clock_;
    const void* anchor_ = nullptr;
    int64_t pressedAtMs_ = 0;
};

// The left edge of a row-actions menu `menuWidth` wide opened at an anchor
// rectangle: when it would run past the overlay's right edge and it fits
// left of the anchor's right edge, it is moved left so its right edge
// meets the anchor's right edge.
double menuLeftEdge(QRectF anchor, double menuWidth, double overlayWidth);

// The top edge of a menu `menuHeight` high opened below an anchor; kept
// inside the window without a margin.
double menuTopEdge(QRectF anchor, double menuHeight, double overlayHeight);

}  // namespace kavru
