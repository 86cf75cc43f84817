/*
 * Turns a QWindow's change signals into listener calls and a derived lifecycle state, and carries
 * commands back to the same window. Moves, resizes and focus go straight to the listeners, while
 * state changes are first compared with the remembered previous states. State, focus and
 * visibility signals, and the last window closing, also end in one recomputation that publishes
 * only a lifecycle differing from the stored one. The window is held weakly: queries and commands
 * throw once it is gone, whereas the signal paths test for it.
 */
#include "platform/window/qt_window_manager.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <stdexcept>

namespace kavru {

QtWindowManager::QtWindowManager(QWindow& window, QObject* parent)
    : QObject(parent), window_(&window), lastStates_(window.windowStates()) {
    // x and y signal separately, so a diagonal move calls onWindowMoved twice. The event carries
    // no position.
    connect(&window, &QWindow::xChanged, this, [this] { forEach(&WindowListener::onWindowMoved); });
    connect(&window, &QWindow::yChanged, this, [this] { forEach(&WindowListener::onWindowMoved); });
    connect(&window, &QWindow::widthChanged, this, [this] { forEach(&WindowListener::onWindowResized); });
    connect(&window, &QWindow::heightChanged, this, [this] { forEach(&WindowListener::onWindowResized); });
    connect(&window, &QWindow::windowStateChanged, this, [this] {
        const Qt::WindowStates now = window_ ? window_->windowStates() : Qt::WindowStates{};
        // The new states are stored before listeners run, so a listener that changes the window
        // state again is compared against the current states, not stale ones.
        const Qt::WindowStates previous = std::exchange(lastStates_, now);
        onStateChanged(previous, now);
        updateLifecycle();
    });
    connect(&window, &QWindow::activeChanged, this, [this] {
        // Only gaining focus is a listener event; losing it shows up solely as a lifecycle change.
        if (window_ && window_->isActive()) forEach(&WindowListener::onWindowFocus);
        updateLifecycle();
    });
    connect(&window, &QWindow::visibleChanged, this, [this] { updateLifecycle(); });
    // The host quits when its last window closes: from then on the
    // application is detached.
    connect(qGuiApp, &QGuiApplication::lastWindowClosed, this, [this] {
        detached_ = true;
        updateLifecycle();
    });
    // Replaces the field's initial resumed, so a window not yet shown counts as no change.
    lifecycle_ = LifecycleState::hidden;
    updateLifecycle();
}

QWindow& QtWindowManager::window() const {
    if (!window_) throw std::runtime_error("the main window is gone");
    return *window_;
}

bool QtWindowManager::isFocused() const {
    return window().isActive();
}
bool QtWindowManager::isMinimized() const {
    return window().windowStates().testFlag(Qt::WindowMinimized);
}
bool QtWindowManager::isVisible() const {
    return window().isVisible() && window().visibility() != QWindow::Hidden;
}
bool QtWindowManager::isMaximized() const {
    return window().windowStates().testFlag(Qt::WindowMaximized);
}
bool QtWindowManager::isFullScreen() const {
    return window().windowStates().testFlag(Qt::WindowFullScreen);
}

void QtWindowManager::setFullScreen(bool on) {
    QWindow& w = window();
    Qt::WindowStates states = w.windowStates();
    // Only this flag changes: a maximised full-screen window stays marked maximised when full
    // screen is turned off.
    states.setFlag(Qt::WindowFullScreen, on);
    w.setWindowStates(states);
}

void QtWindowManager::maximize() {
    QWindow& w = window();
    w.setWindowStates((w.windowStates() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void QtWindowManager::raise() {
    QWindow& w = window();
    // Clearing just the minimised flag keeps a maximised window maximised when it comes back.
    if (isMinimized()) w.setWindowStates(w.windowStates() & ~Qt::WindowMinimized);
    if (!w.isVisible()) w.show();
    w.raise();
    w.requestActivate();
}

void QtWindowManager::setMinimumSize(QSizeF size) {
    window().setMinimumSize(size.toSize());
}

QRectF QtWindowManager::bounds() const {
    return QRectF(window().geometry());
}

void QtWindowManager::setBounds(const QRectF& bounds) {
    QWindow& w = window();
    const QRect rect = bounds.toRect();
    if (placesWindows()) {
        w.setGeometry(rect);
    } else {
        w.resize(rect.size());
    }
}

bool QtWindowManager::placesWindows() const {
    // The prefix also matches variants such as "wayland-egl"; "xcb" gives true.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

std::vector<QRectF> QtWindowManager::displays() const {
    std::vector<QRectF> out;
    for (const QScreen* screen : QGuiApplication::screens()) {
        QRect area = screen->availableGeometry();
        // A screen reporting no available area still contributes its full geometry.
        if (area.isEmpty()) area = screen->geometry();
        out.emplace_back(area);
    }
    return out;
}

void QtWindowManager::addListener(WindowListener* listener) {
    // A second registration is ignored, so each event reaches a listener once and one removal is
    // enough.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void QtWindowManager::removeListener(WindowListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

Subscription QtWindowManager::onLifecycleState(std::function<void(LifecycleState)> listener) {
    return lifecycleChanges_.listen(std::move(listener));
}

void QtWindowManager::forEach(void (WindowListener::*event)()) {
    // A listener may remove itself (or another) while being told.
    const std::vector<WindowListener*> now = listeners_;
    for (WindowListener* listener : now) {
        // Looping over the copy survives changes to the list; the lookup compares pointers only,
        // so a listener removed meanwhile is never dereferenced. One added meanwhile waits for the
        // next event.
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) (listener->*event)();
    }
}

// Reports edges, not states: going from maximised plus full screen to maximised fires only
// onWindowLeaveFullScreen.
void QtWindowManager::onStateChanged(Qt::WindowStates previous, Qt::WindowStates now) {
    const bool wasMax = previous.testFlag(Qt::WindowMaximized);
    const bool isMax = now.testFlag(Qt::WindowMaximized);
    if (!wasMax && isMax) forEach(&WindowListener::onWindowMaximize);
    if (wasMax && !isMax) forEach(&WindowListener::onWindowUnmaximize);
    if (previous.testFlag(Qt::WindowFullScreen) && !now.testFlag(Qt::WindowFullScreen))
        forEach(&WindowListener::onWindowLeaveFullScreen);
}

LifecycleState lifecycleOf(const WindowFacts& window) {
    // Tested first, because a closed window is also invisible and would otherwise read as hidden.
    if (window.lastClosed) return LifecycleState::detached;
    if (!window.visible || window.minimized) return LifecycleState::hidden;
    return window.active ? LifecycleState::resumed : LifecycleState::inactive;
}

void QtWindowManager::updateLifecycle() {
    WindowFacts facts;
    facts.lastClosed = detached_;
    // With the window gone the facts stay false, giving hidden, or detached after the last close.
    if (window_) {
        facts.visible = window_->isVisible();
        facts.minimized = window_->windowStates().testFlag(Qt::WindowMinimized);
        facts.active = window_->isActive();
    }
    const LifecycleState next = lifecycleOf(facts);
    if (next == lifecycle_) return;
    // Stored before publishing, so lifecycleState() never lags behind a delivered change.
    lifecycle_ = next;
    lifecycleChanges_.add(next);
}

}  // namespace kavru
