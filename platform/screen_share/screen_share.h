// The screen side of sharing, as the media layer asks for it: the screens
// the picker offers, their thumbnails, the permission question and the
// capture of a chosen screen as a GStreamer source.
#pragma once

#include "platform/screen_share/frame_area.h"
#include "platform/screen_share/screen_system.h"

#include <QByteArray>
#include <QVariant>

#include <memory>
#include <variant>

typedef struct _GstElement GstElement;

namespace kavru::screen_share {

// What a capture takes: the display, the monitor's area and the rate.
struct CapturePlan {
    QString displayName;
    QRect area;
    int frameRate = 30;
    // Where the sharing frame is, painted over in every picture (none: no
    // frame to hide).
    std::shared_ptr<const SharingFrameArea> frameArea;
};

// A failure with the text the caller reports.
struct ScreenShareError {
    QString message;
    friend bool operator==(const ScreenShareError&, const ScreenShareError&) = default;
};

class ScreenShare {
public:
    explicit ScreenShare(ScreenSystem& system, std::shared_ptr<const SharingFrameArea> frameArea = {})
        : system_(system), frameArea_(std::move(frameArea)) {}

    // Whether screens can be shared here; there is nothing to ask the user
    // on X11, and nothing can be granted on Wayland.
    bool requestScreenRecording() const { return system_.canCapture(); }

    // The sources for the types asked ("screen" and/or "window"). Windows
    // are not offered; a Wayland session offers nothing. Errors: "types is
    // required", "Invalid type", "At least one type is required".
    std::variant<QList<ScreenSource>, ScreenShareError> desktopSources(const QVariant& types);

    // The 320 × 180 PNG thumbnail of a source, or "No source found" /
    // "No thumbnail found".
    std::variant<QByteArray, ScreenShareError> thumbnail(const QString& sourceId);

    // The capture of the screen `sourceId` names (the main screen without
    // an id) at `frameRate` frames a second; "No matching display" when the
    // id names no screen.
    std::variant<CapturePlan, ScreenShareError> planCapture(const std::optional<QString>& sourceId, double frameRate);

private:
    ScreenSystem& system_;
    std::shared_ptr<const SharingFrameArea> frameArea_;
};

// A bin with one source pad ("src") giving raw video of the planned area:
// the X server's picture through shared memory, with the cursor, every
// frame read whole (so a still screen keeps sending its last image), at the
// planned rate and with timestamps that always increase; the sharing
// frame's ring is painted over before the picture leaves. Null when the
// elements are missing.
GstElement* makeScreenCaptureBin(const CapturePlan& plan);

}  // namespace kavru::screen_share
