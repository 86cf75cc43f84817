// Where a video frame is drawn inside a box: `contain` fits the whole frame
// and centres it; `coverTopBiased` lays the frame out at the box's full width
// (at most four widths tall), half-way between the top and the centre, and
// cuts what falls outside the box, so more is cut from the bottom than from
// the top.
#pragma once

#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace kavru::media_room {

enum class VideoFit { contain, coverTopBiased };

// "coverTopBiased" names the cropping fit; anything else is `contain`.
VideoFit videoFitNamed(const QString& name) noexcept;

struct VideoPlacement {
    // In the box's coordinates, inside the box.
    QRectF target;
    // The part of the frame drawn there, in frame pixels.
    QRectF source;
    bool operator==(const VideoPlacement&) const = default;
};

// None when the box or the frame is empty.
std::optional<VideoPlacement> placeVideo(QSizeF box, QSize frame, VideoFit fit) noexcept;

}  // namespace kavru::media_room
