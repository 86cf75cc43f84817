// The sharing frame on X11.
#pragma once

#include "platform/screen_share/frame_area.h"
#include "platform/screen_share/sharing_frame.h"

#include <QObject>

#include <memory>
#include <optional>

typedef struct _XDisplay Display;
class QSocketNotifier;

namespace kavru::screen_share {

// The frame on X11: one override-redirect window over the monitor, shaped
// to a ring, with an empty input shape so every click passes through, raised
// above the other windows. It follows the monitors as they change: a monitor
// that goes away takes the frame off the screen until it comes back.
class X11SharingFrame final : public QObject, public SharingFrame {
    Q_OBJECT
public:
    // Connects to `displayName` (the session's display when empty); in a
    // Wayland session or without a display every show answers false.
    // Where the frame is drawn goes to `area` (when given) for the capture.
    explicit X11SharingFrame(const QString& displayName = {}, std::shared_ptr<SharingFrameArea> area = {},
                             QObject* parent = nullptr);
    ~X11SharingFrame() override;

    bool show(const SharingFrameRequest& request) override;
    void hide() override;

    // Looks the framed monitor up again (run on every monitor change).
    void monitorsChanged();
    // Takes in what the server has sent so far: monitor changes, and other
    // windows mapped or restacked over the frame (run when the connection
    // has something to read).
    void handleEvents();
    // The frame window (0 when none).
    unsigned long window() const { return window_; }

private:
    void place(const QRect& area);

    void publish(std::optional<FrameRingPlace> place);

    Display* display_ = nullptr;
    std::shared_ptr<SharingFrameArea> area_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int randrEventBase_ = 0;
    unsigned long window_ = 0;
    std::optional<uint32_t> displayNumber_;
    uint32_t color_ = kSharingFrameDefaultColor;
    double thickness_ = kSharingFrameDefaultThickness;
};

}  // namespace kavru::screen_share
