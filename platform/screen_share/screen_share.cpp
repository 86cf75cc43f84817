/*
 * Answers the media layer's requests by joining the display server's view with the screen rules.
 * Each request checks whether capture is possible before it asks for monitors, then resolves the
 * id against a freshly read list. Failures travel as a message in the returned variant.
 */
#include "platform/screen_share/screen_share.h"

#include <QVariantList>

namespace kavru::screen_share {

bool sessionIsWayland(const QString& sessionType, const QString& waylandDisplay) {
    // A session type that is set decides alone: "x11" gives false even when a Wayland display is
    // also named.
    if (!sessionType.isEmpty()) return sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
    return !waylandDisplay.isEmpty();
}

std::variant<QList<ScreenSource>, ScreenShareError> ScreenShare::desktopSources(const QVariant& types) {
    if (!types.isValid() || types.isNull()) return ScreenShareError{QStringLiteral("types is required")};
    bool screens = false;
    bool windows = false;
    // One unknown entry rejects the whole list, even after a valid "screen"; repeated entries
    // change nothing.
    for (const QVariant& type : types.toList()) {
        if (type.toString() == QLatin1String("screen"))
            screens = true;
        else if (type.toString() == QLatin1String("window"))
            windows = true;
        else
            return ScreenShareError{QStringLiteral("Invalid type")};
    }
    if (!screens && !windows) return ScreenShareError{QStringLiteral("At least one type is required")};
    // Comes after the argument checks, so wrong arguments are reported even where nothing can be
    // captured. Asking for windows alone is valid and gives an empty list.
    if (!screens || !system_.canCapture()) return QList<ScreenSource>{};
    return screenSources(system_.monitors());
}

std::variant<QByteArray, ScreenShareError> ScreenShare::thumbnail(const QString& sourceId) {
    // An empty id has to be refused here, since monitorForCapture would take it as the main
    // monitor.
    if (!system_.canCapture() || sourceId.isEmpty()) return ScreenShareError{QStringLiteral("No source found")};
    const std::optional<Monitor> monitor = monitorForCapture(system_.monitors(), sourceId);
    if (!monitor) return ScreenShareError{QStringLiteral("No source found")};
    const QByteArray png = thumbnailPng(system_.picture(*monitor));
    if (png.isEmpty()) return ScreenShareError{QStringLiteral("No thumbnail found")};
    return png;
}

std::variant<CapturePlan, ScreenShareError> ScreenShare::planCapture(const std::optional<QString>& sourceId,
                                                                     double frameRate) {
    const std::optional<Monitor> monitor =
        system_.canCapture() ? monitorForCapture(system_.monitors(), sourceId) : std::nullopt;
    if (!monitor) return ScreenShareError{QStringLiteral("No matching display")};
    // The plan shares the frame area's pointer rather than a snapshot, so the capture can follow a
    // frame that is shown or moved later.
    return CapturePlan{system_.displayName(), monitor->geometry, captureFrameRate(frameRate), frameArea_};
}

}  // namespace kavru::screen_share
