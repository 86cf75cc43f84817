// What screen sharing decides without a display server: the list of
// shareable screens, the monitor a capture takes, the picker's thumbnails,
// the capture rate, frame timestamps, and the sharing frame's arguments and
// ring.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <optional>

namespace kavru::screen_share {

// One monitor as the display server lists it: its number (the position in
// the server's monitor list), where it lies on the root window, and whether
// it is the main one.
struct Monitor {
    uint32_t number = 0;
    QRect geometry;
    bool primary = false;
};

// A shareable screen as offered to the picker.
struct ScreenSource {
    QString id;
    QString name;
    friend bool operator==(const ScreenSource&, const ScreenSource&) = default;
};

// The monitors, main first then the others in the server's order, as
// "Screen 1", "Screen 2", ... with the decimal monitor number as id.
QList<ScreenSource> screenSources(const QList<Monitor>& monitors);

// The main monitor (the first listed when none is marked main).
std::optional<Monitor> mainMonitor(const QList<Monitor>& monitors);

// The monitor a capture takes. Without an id (or an empty one) the main
// monitor; with an id only the monitor of that number: an id naming no
// monitor gives none, so a share never shows a screen the user did not pick.
std::optional<Monitor> monitorForCapture(const QList<Monitor>& monitors, const std::optional<QString>& sourceId);

inline constexpr int kThumbnailWidth = 320;
inline constexpr int kThumbnailHeight = 180;

// The picture scaled to cover 320 × 180 and centred: what overflows is cut
// in equal halves on both sides.
QImage coverThumbnail(const QImage& picture);
// The thumbnail encoded as PNG (empty for a null picture).
QByteArray thumbnailPng(const QImage& picture);

// The capture rate asked for, taken whole; below 2 it is 1.
int captureFrameRate(double asked);

// The timestamp a frame goes out with: when it would not come after the
// previous one it is put 1 ms after it.
int64_t nextFrameTimestampNs(std::optional<int64_t> previousNs, int64_t capturedNs);

// A display number written in decimal: an optional "+", a "-" only before
// zero, digits only, no overflow of 32 bits.
std::optional<uint32_t> parseDisplayNumber(const QString& text);

inline constexpr uint32_t kSharingFrameDefaultColor = 0xFFA84550;
inline constexpr double kSharingFrameDefaultThickness = 3.0;

// What "show" asks for.
struct SharingFrameRequest {
    uint32_t display = 0;
    uint32_t color = kSharingFrameDefaultColor;
    double thickness = kSharingFrameDefaultThickness;
};
// The arguments of "show": none when "sourceId" is missing, not a string or
// not a display number; "color" and "thickness" fall back to their defaults
// when missing or not numbers.
std::optional<SharingFrameRequest> parseSharingFrameShow(const QVariant& arguments);

// The four bands of the frame along the edges of an area of `size`, each
// `thickness` pixels wide (rounded up, at least 1, at most half the area):
// top, bottom, left, right.
std::array<QRect, 4> sharingFrameRing(const QSize& size, double thickness);

}  // namespace kavru::screen_share
