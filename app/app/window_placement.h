#pragma once

// The main window comes back where the user left it: its normal frame and
// whether it was maximised, kept in the keychain item "window_placement"
// and saved a short while after every move, resize, maximise or
// unmaximise. Full screen is never saved.

#include "base/async/lifetime.h"
#include "base/time/clock.h"
#include "platform/keychain/keychain_store.h"
#include "platform/window/window_manager.h"

#include <QCoroTask>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace kavru {

struct WindowPlacement {
    // The normal (not maximised) client-area frame.
    QRectF bounds;
    bool maximized = false;

    bool operator==(const WindowPlacement&) const = default;

    // {"x","y","w","h" as numbers with a fraction, "max" a boolean}.
    QString encode() const;
    // Nothing for anything but an object with four finite numbers; "max"
    // counts only as JSON true.
    static std::optional<WindowPlacement> decode(const QString& text);
    QString toString() const;
};

inline constexpr double kMinRestoredWidth = 720;
inline constexpr double kMinRestoredHeight = 480;

// The frame to apply for a stored normal frame on the displays there are
// now, or nothing when no display shows enough of it (at least 100 × 40).
std::optional<QRectF> restoredWindowBounds(const std::vector<QRectF>& displays, const QRectF& bounds);

class WindowStateService final : public WindowListener {
public:
    static constexpr int64_t kSaveDelayMs = 500;
    static inline const QString kKey = QStringLiteral("window_placement");

    WindowStateService(KeychainStore& keychain, WindowManager& window, Clock& clock);
    ~WindowStateService() override;

    // Applies the stored placement once (maximising when it was maximised).
    QCoro::Task<> restore();
    // Begins saving after window events; a second call does nothing.
    void start();
    QCoro::Task<std::optional<WindowPlacement>> read();

    void onWindowMoved() override { schedule(); }
    void onWindowResized() override { schedule(); }
    void onWindowMaximize() override;
    void onWindowUnmaximize() override;

private:
    void schedule();
    QCoro::Task<> save();

    KeychainStore& keychain_;
    WindowManager& window_;
    Clock& clock_;
    TimerHandle saveTimer_;
    bool listening_ = false;
    std::optional<QRectF> normal_;
    bool maximized_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru
