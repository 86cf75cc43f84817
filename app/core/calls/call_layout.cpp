/*
 * Works out where call pictures go with functions that keep no state. callPictureLayout splits the
 * live pictures into stage and tiles, callCornerStackSize measures the tiles, and
 * callCornerStackAnchor with resolve turns a corner into a rectangle. After a drag,
 * callNearestCorner gives the corner from which the anchor is worked out again.
 */
#include "core/calls/call_layout.h"

#include <algorithm>

namespace kavru::calls {
namespace {

constexpr double kTileGap = 12;
constexpr double kEdgeInset = 16;
// Keeps the stack clear of the call controls at the bottom.
constexpr double kBottomInset = 120;
constexpr double kTrailingColumnWidth = 88;

}  // namespace

QRectF CornerStackAnchor::resolve(QSizeF stackSize, QSizeF areaSize) const {
    // The left distance wins when it is set. Otherwise x is measured from the right edge: an area
    // 1000 wide, a right distance of 16 and a stack 256 wide give 728. The vertical axis works the
    // same way.
    const double x = left ? *left : areaSize.width() - right.value_or(0) - stackSize.width();
    const double y = top ? *top : areaSize.height() - bottom.value_or(0) - stackSize.height();
    return QRectF(x, y, stackSize.width(), stackSize.height());
}

CallPictureLayout callPictureLayout(std::optional<CallPicture> requested, bool theirFace, bool theirScreen,
                                    bool desktop, bool yourFace, bool yourScreen) {
    // The order of these pushes is the order of the tiles. A picture missing here cannot be staged
    // by request either.
    std::vector<CallPicture> live;
    if (theirScreen) live.push_back(CallPicture::theirScreen);
    if (theirFace) live.push_back(CallPicture::theirFace);
    if (yourScreen && desktop) live.push_back(CallPicture::yourScreen);
    if (yourFace) live.push_back(CallPicture::yourFace);

    CallPictureLayout layout;
    if (requested && std::find(live.begin(), live.end(), *requested) != live.end()) {
        layout.stage = requested;
    } else if (theirScreen) {
        layout.stage = CallPicture::theirScreen;
    } else if (theirFace) {
        layout.stage = CallPicture::theirFace;
    }
    // With no request and only the user's own pictures live, the stage is empty. An empty stage
    // differs from every picture, so all of them become tiles.
    for (CallPicture picture : live) {
        if (picture != layout.stage) layout.tiles.push_back(picture);
    }
    return layout;
}

QSizeF callCornerTileSize(CallPicture picture, bool /*desktop*/) {
    switch (picture) {
    case CallPicture::theirScreen:
    case CallPicture::yourScreen:
        return QSizeF(128, 80);
    case CallPicture::theirFace:
    case CallPicture::yourFace:
        break;
    }
    return QSizeF(256, 144);
}

QSizeF callCornerStackSize(const std::vector<CallPicture>& pictures, bool desktop) {
    // Must come before the gap sum, because size() is unsigned and 0 - 1 would wrap to a huge
    // number.
    if (pictures.empty()) return QSizeF(0, 0);
    double width = 0;
    // There is one gap fewer than there are tiles. A face and a screen give 144 + 80 + 12 = 236
    // high and 256 wide, the width of the wider tile.
    double height = kTileGap * double(pictures.size() - 1);
    for (CallPicture picture : pictures) {
        const QSizeF tile = callCornerTileSize(picture, desktop);
        width = std::max(width, tile.width());
        height += tile.height();
    }
    return QSizeF(width, height);
}

CornerStackAnchor callCornerStackAnchor(CallStackCorner corner, QMarginsF safePadding, bool trailingColumn) {
    const bool onLeft = corner == CallStackCorner::topLeft || corner == CallStackCorner::bottomLeft;
    const bool onTop = corner == CallStackCorner::topLeft || corner == CallStackCorner::topRight;
    CornerStackAnchor anchor;
    if (onLeft) {
        anchor.left = safePadding.left() + kEdgeInset;
    } else {
        // With no safe padding, the bottom right corner gives right 16 and bottom 120. With a
        // trailing column it gives right 16 + 88 = 104 and bottom 16, as the controls are then at
        // the side.
        anchor.right = safePadding.right() + kEdgeInset + (trailingColumn ? kTrailingColumnWidth : 0);
    }
    if (onTop) {
        anchor.top = safePadding.top() + kEdgeInset;
    } else {
        anchor.bottom = safePadding.bottom() + (trailingColumn ? kEdgeInset : kBottomInset);
    }
    return anchor;
}

CallStackCorner callNearestCorner(QRectF rect, QSizeF areaSize) {
    const QPointF centre = rect.center();
    const bool left = centre.x() < areaSize.width() / 2;
    const bool top = centre.y() < areaSize.height() / 2;
    if (top) return left ? CallStackCorner::topLeft : CallStackCorner::topRight;
    return left ? CallStackCorner::bottomLeft : CallStackCorner::bottomRight;
}

}  // namespace kavru::calls
