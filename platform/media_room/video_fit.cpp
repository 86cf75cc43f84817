#include "platform/media_room/video_fit.h"

#include <algorithm>

namespace kavru::media_room {

namespace {

// The cropping fit lets the frame grow to this many box widths in height.
constexpr double kCoverHeightCap = 4.0;
// Vertical alignment of the cropped frame: -1 top, 0 centre.
constexpr double kCoverAlignment = -0.5;

// `inner` of `frame` size fitted whole into `outer`, centred.
QRectF containIn(const QRectF& outer, QSize frame) {
    const double scale = std::min(outer.width() / frame.width(), outer.height() / frame.height());
    const QSizeF shown(frame.width() * scale, frame.height() * scale);
    return {outer.x() + (outer.width() - shown.width()) / 2, outer.y() + (outer.height() - shown.height()) / 2,
            shown.width(), shown.height()};
}

}  // namespace

VideoFit videoFitNamed(const QString& name) noexcept {
    return name == QLatin1String("coverTopBiased") ? VideoFit::coverTopBiased : VideoFit::contain;
}

std::optional<VideoPlacement> placeVideo(QSizeF box, QSize frame, VideoFit fit) noexcept {
    if (box.isEmpty() || frame.isEmpty()) return std::nullopt;
    const QRectF whole(QPointF(0, 0), box);
    if (fit == VideoFit::contain) return VideoPlacement{containIn(whole, frame), QRectF(QPointF(0, 0), frame)};

    const double laidHeight = std::min(box.width() * frame.height() / frame.width(), box.width() * kCoverHeightCap);
    const QRectF laid(0, (box.height() - laidHeight) * (1 + kCoverAlignment) / 2, box.width(), laidHeight);
    const QRectF picture = containIn(laid, frame);
    const QRectF target = picture.intersected(whole);
    if (target.isEmpty()) return std::nullopt;
    const double perPixelX = frame.width() / picture.width();
    const double perPixelY = frame.height() / picture.height();
    const QRectF source((target.x() - picture.x()) * perPixelX, (target.y() - picture.y()) * perPixelY,
                        target.width() * perPixelX, target.height() * perPixelY);
    return VideoPlacement{target, source};
}

}  // namespace kavru::media_room
