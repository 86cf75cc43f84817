#include "platform/screen_share/frame_area.h"

#include <algorithm>
#include <cstring>

namespace kavru::screen_share {

void paintOverFrameRing(uint8_t* pixels, int bytesPerLine, const QRect& captured, const FrameRingPlace& ring) {
    // A frame on another monitor is not in the picture.
    if (!captured.contains(ring.area)) return;
    const QRect area = ring.area;
    const int t = ring.thickness;
    if (!pixels || area.isEmpty() || t <= 0 || area.width() <= 2 * t || area.height() <= 2 * t) return;
    // Picture coordinates from here on.
    const QRect a = area.translated(-captured.topLeft());
    const auto at = [&](int x, int y) { return pixels + std::ptrdiff_t(y) * bytesPerLine + std::ptrdiff_t(x) * 4; };
    const std::size_t rowBytes = std::size_t(a.width()) * 4;
    // Columns first, so that the corners take the rows already mended.
    for (int y = a.top() + t; y <= a.bottom() - t; ++y)
        for (int i = 0; i < t; ++i) {
            std::memcpy(at(a.left() + i, y), at(a.left() + t, y), 4);
            std::memcpy(at(a.right() - i, y), at(a.right() - t, y), 4);
        }
    for (int i = 0; i < t; ++i) {
        std::memmove(at(a.left(), a.top() + i), at(a.left(), a.top() + t), rowBytes);
        std::memmove(at(a.left(), a.bottom() - i), at(a.left(), a.bottom() - t), rowBytes);
    }
}

}  // namespace kavru::screen_share
