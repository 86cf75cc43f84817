// Where the sharing frame is drawn, for the capture that must not show it:
// X11 cannot leave one window out of a picture of the screen, so the
// capture paints the frame's ring over with the pixels just inside it.
#pragma once

#include <QRect>

#include <cstdint>
#include <mutex>
#include <optional>

namespace kavru::screen_share {

struct FrameRingPlace {
    QRect area;  // the framed monitor, in root coordinates
    int thickness = 0;
    friend bool operator==(const FrameRingPlace&, const FrameRingPlace&) = default;
};

// Written by the frame on the main thread, read by the capture on its
// streaming thread.
class SharingFrameArea {
public:
    void set(std::optional<FrameRingPlace> place) {
        std::lock_guard lock(mutex_);
        place_ = place;
    }
    std::optional<FrameRingPlace> get() const {
        std::lock_guard lock(mutex_);
        return place_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<FrameRingPlace> place_;
};

// Paints the ring of `ring` over in a picture of `captured` (root
// coordinates; 4 bytes a pixel, `bytesPerLine` a row): each band takes the
// row or column just inside the ring.
void paintOverFrameRing(uint8_t* pixels, int bytesPerLine, const QRect& captured, const FrameRingPlace& ring);

}  // namespace kavru::screen_share
