/*
 * Decides when a pointer press opens a context menu and times delays on the design's clock. An
 * event filter on the application numbers the presses, and the first caller to claim a number gets
 * the menu for it. A recognizer's press() either takes a menu click through that claim or, for an
 * armed left press, starts a timer that release(), cancel() or a move() past the slop ends early.
 * Neither the recognizer nor the one-shot timer can time anything until a constructor or
 * useServices() has given it a clock.
 */
#include "shared/design/menu_gestures.h"

#include "shared/design/engine_services.h"
#include "shared/design/design_services.h"
#include "shared/design/shell_size.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineF>
#include <QWindow>

namespace kavru {

namespace {
uint64_t g_claim = 0;
bool g_claimed = false;
int g_hapticTaps = 0;
uint64_t g_pressId = 0;

// Counts the presses that reach a window, before the window hands them to
// its items (which also pass through application filters, hence the
// window test).
class PressCounter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::TouchBegin) &&
            watched->isWindowType())
            ++g_pressId;
        return false;
    }
};
}  // namespace

void watchPresses() {
    static PressCounter* counter = nullptr;
    // Before the application exists nothing is installed and `counter` stays null, so a later call
    // can still succeed. A second counter would count each press twice.
    if (counter || !QCoreApplication::instance()) return;
    counter = new PressCounter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(counter);
}

uint64_t currentPressId() {
    return g_pressId;
}

bool claimMenuPress(uint64_t pressId) {
    // g_claimed tells an unused claim from a claim of id 0, which g_claim also holds at the start.
    // If 7 is claimed, a second call with 7 gets false and one with 8 takes over.
    if (g_claimed && g_claim == pressId) return false;
    g_claim = pressId;
    g_claimed = true;
    return true;
}

uint64_t claimedMenuPress() {
    return g_claim;
}

void mediumHapticTap() {
    ++g_hapticTaps;
}

int hapticTapCount() {
    return g_hapticTaps;
}

ContextMenuSpanRecognizer::ContextMenuSpanRecognizer(QObject* parent) : QObject(parent) {}

ContextMenuSpanRecognizer::ContextMenuSpanRecognizer(Clock& clock, QObject* parent) : QObject(parent), clock_(&clock) {}

void ContextMenuSpanRecognizer::useServices(DesignServices* services) {
    if (services == services_) return;
    cancel();
    services_ = services;
    clock_ = services ? &services->clock() : nullptr;
    emit armedChanged();
}

ContextMenuSpanRecognizer::~ContextMenuSpanRecognizer() = default;

void ContextMenuSpanRecognizer::setArmed(bool armed) {
    if (armed == armed_) return;
    armed_ = armed;
    if (!armed_) cancel();
    emit armedChanged();
}

bool ContextMenuSpanRecognizer::press(int button, int modifiers, double pressId, QPointF at) {
    cancel();
    longPressed_ = false;
    if (!armed_) return false;
    const auto mouseButton = static_cast<Qt::MouseButton>(button);
    const auto mods = Qt::KeyboardModifiers(modifiers);
    if (clickOpensContextMenu(platformPrimaryModifier(), mouseButton, mods)) {
        // The press is the run's even when another view opened a menu for
        // it already: its taps must not fire either way.
        if (claimMenuPress(static_cast<uint64_t>(pressId))) emit menuRequested(QVariant(at));
        return true;
    }
    if (mouseButton != Qt::LeftButton || !clock_) return false;
    down_ = at;
    timer_ = clock_->singleShot(kLongPressMs, [this] {
        // Set before the signals, so their handlers already read longPressed as true; cancel()
        // leaves it alone, so release() can still report it.
        longPressed_ = true;
        emit trackingChanged();
        mediumHapticTap();
        emit menuRequested(QVariant());
    });
    emit trackingChanged();
    return false;
}

void ContextMenuSpanRecognizer::move(QPointF at) {
    // The distance is the straight line from the press point, not the path travelled: 10 across
    // and 14 down is about 17.2 and keeps timing, 10 and 15 is about 18.03 and gives up.
    if (timer_.active() && QLineF(down_, at).length() > kMenuPressSlop) cancel();
}

bool ContextMenuSpanRecognizer::release() {
    cancel();
    const bool longPressed = longPressed_;
    if (longPressed_) {
        longPressed_ = false;
        emit trackingChanged();
    }
    return longPressed;
}

void ContextMenuSpanRecognizer::cancel() {
    if (!timer_.active()) return;
    timer_.cancel();
    emit trackingChanged();
}

DesignTimer::DesignTimer(QObject* parent) : QObject(parent) {}

DesignTimer::DesignTimer(Clock& clock, QObject* parent) : QObject(parent), clock_(&clock) {}

void DesignTimer::useServices(DesignServices* services) {
    if (services == services_) return;
    timer_.cancel();
    services_ = services;
    clock_ = services ? &services->clock() : nullptr;
    // A timer set running before it had a clock starts here; one that was already counting begins
    // its full interval again on the new clock.
    if (running_) schedule();
    emit intervalChanged();
}

DesignTimer::~DesignTimer() = default;

void DesignTimer::setInterval(int interval) {
    if (interval == interval_) return;
    interval_ = interval;
    emit intervalChanged();
    if (running_) schedule();
}

void DesignTimer::setRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    if (running_)
        schedule();
    else
        timer_.cancel();
    emit runningChanged();
}

void DesignTimer::schedule() {
    if (!clock_) return;
    timer_ = clock_->singleShot(interval_, [this] {
        // Cleared before triggered() so that a handler may call start() again; with running_ still
        // true, setRunning(true) would return at once.
        running_ = false;
        emit runningChanged();
        emit triggered();
    });
}

void ContextMenuSpanRecognizer::classBegin() {
    useServices(&EngineServices::of<DesignServices>(this));
}

void DesignTimer::classBegin() {
    useServices(&EngineServices::of<DesignServices>(this));
}

}  // namespace kavru
