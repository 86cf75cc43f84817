/*
 * Stands in for a real window by keeping its state in public fields that commands update and
 * queries read back. Most calls go through one check that throws while failure is switched on, so
 * tests can exercise error paths. Listeners and lifecycle subscribers are held here and are
 * notified when the test raises something.
 */
#pragma once

// A window for tests: every answer is a field the test sets, every command
// is recorded, and the test raises the events and lifecycle changes.

#include "base/stream/stream.h"
#include "platform/window/window_manager.h"

#include <algorithm>
#include <stdexcept>

namespace kavru {

class FakeWindowManager final : public WindowManager {
public:
    bool focused = true;
    bool minimized = false;
    bool visible = true;
    bool maximized = false;
    bool fullScreen = false;
    // When false, setBounds changes the size but not the position, like a system that does not let
    // programs place their windows.
    bool places = true;
    // Any call that touches the window throws while set.
    bool failing = false;
    QRectF rect{100, 100, 1000, 700};
    QSizeF minimumSize;
    std::vector<QRectF> screens{QRectF(0, 0, 1920, 1080)};
    std::vector<QRectF> boundsSet;
    int maximizeCalls = 0;
    int raiseCalls = 0;
    std::vector<bool> fullScreenSet;
    LifecycleState lifecycle = LifecycleState::resumed;

    bool isFocused() const override { return check(focused); }
    bool isMinimized() const override { return check(minimized); }
    bool isVisible() const override { return check(visible); }
    bool isMaximized() const override { return check(maximized); }
    bool isFullScreen() const override { return check(fullScreen); }
    void setFullScreen(bool on) override {
        check(true);
        fullScreen = on;
        fullScreenSet.push_back(on);
    }
    void maximize() override {
        check(true);
        maximized = true;
        ++maximizeCalls;
    }
    void raise() override {
        // Counted before the check, so a failing attempt still shows in raiseCalls; maximize()
        // counts only calls that pass.
        ++raiseCalls;
        check(true);
        focused = true;
    }
    // Both branches give the same value; the condition is there for the exception check() may
    // throw before anything is stored.
    void setMinimumSize(QSizeF size) override { minimumSize = check(true) ? size : size; }
    QRectF bounds() const override { return check(true) ? rect : rect; }
    void setBounds(const QRectF& bounds) override {
        check(true);
        // With places off, asking for (0, 0, 800, 600) from the initial rect gives (100, 100, 800,
        // 600), while boundsSet records the request as it was made.
        rect = places ? bounds : QRectF(rect.topLeft(), bounds.size());
        boundsSet.push_back(bounds);
    }
    bool placesWindows() const override { return places; }
    std::vector<QRectF> displays() const override { return screens; }
    void addListener(WindowListener* listener) override {
        // Adding a listener twice keeps one entry, so it hears each event once.
        if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
    }
    void removeListener(WindowListener* listener) override {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    }
    LifecycleState lifecycleState() const override { return lifecycle; }
    Subscription onLifecycleState(std::function<void(LifecycleState)> listener) override {
        return changes.listen(std::move(listener));
    }

    // Test side.
    void setLifecycle(LifecycleState state) {
        // Stored before the change is announced, so a subscriber that asks lifecycleState() sees
        // the new state.
        lifecycle = state;
        changes.add(state);
    }
    void raiseEvent(void (WindowListener::*event)()) {
        // Walks a copy, so listeners may add or remove themselves during the event without
        // disturbing the loop; one added midway hears only later events.
        const std::vector<WindowListener*> now = listeners;
        for (WindowListener* l : now) (l->*event)();
    }

    std::vector<WindowListener*> listeners;
    Stream<LifecycleState> changes;

private:
    // Returns the value it is given, so a getter can test for failure and answer in one
    // expression.
    bool check(bool value) const {
        if (failing) throw std::runtime_error("the window is not there");
        return value;
    }
};

}  // namespace kavru
