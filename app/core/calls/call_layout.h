#pragma once

// Where the pictures of a one-to-one call go: which one fills the stage, which
// become tiles stacked in a corner, how large the stack is, where it rests for
// a corner and which corner a dropped stack snaps to. Logical pixels.

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace kavru::calls {

enum class CallPicture { theirScreen, theirFace, yourScreen, yourFace };

struct CallPictureLayout {
    // None: the stage shows the peer's name.
    std::optional<CallPicture> stage;
    std::vector<CallPicture> tiles;
    bool operator==(const CallPictureLayout&) const = default;
};

enum class CallStackCorner { topLeft, topRight, bottomLeft, bottomRight };

// Distances of the stack from the area's edges: exactly one of left and
// right, and one of top and bottom.
struct CornerStackAnchor {
    std::optional<double> left;
    std::optional<double> right;
    std::optional<double> top;
    std::optional<double> bottom;
    bool operator==(const CornerStackAnchor&) const = default;

    // The stack's rectangle inside an area of `areaSize`.
    QRectF resolve(QSizeF stackSize, QSizeF areaSize) const;
};

// The stage is `requested` when it is live, else the peer's screen, else the
// peer's face; the other live pictures are tiles (peer's screen, peer's face,
// own screen where screens are shared, own face).
CallPictureLayout callPictureLayout(std::optional<CallPicture> requested, bool theirFace, bool theirScreen,
                                    bool desktop, bool yourFace, bool yourScreen);

QSizeF callCornerTileSize(CallPicture picture, bool desktop);

// The tiles stacked with a gap between neighbours; empty for no pictures.
QSizeF callCornerStackSize(const std::vector<CallPicture>& pictures, bool desktop);

// Whether the call controls stand in a column at the trailing edge; never on
// the desktop.
constexpr bool callTrailingColumn() {
    return false;
}

CornerStackAnchor callCornerStackAnchor(CallStackCorner corner, QMarginsF safePadding, bool trailingColumn);

// The corner of the area nearest to the centre of `rect`; a centre on a middle
// line counts as right or bottom.
CallStackCorner callNearestCorner(QRectF rect, QSizeF areaSize);

}  // namespace kavru::calls
