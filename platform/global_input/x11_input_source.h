#pragma once

// Raw key and button edges of the whole X11 desktop, through a display
// connection of our own on the main thread (XInput 2.1 raw events on the
// root window), and the key and button state for the hold poll. Under
// Wayland, without a display or with XInput below 2.1 nothing can be heard.

#include "platform/global_input/global_input_engine.h"

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace kavru::global_input {

class X11InputSource final : public QObject, public InputSource {
    Q_OBJECT
public:
    X11InputSource();
    ~X11InputSource() override;

    // Where the edges go; set once, before listening.
    void setEngine(GlobalInputEngine* engine) { engine_ = engine; }

    bool available() const override;
    bool listen() override;
    void stopListening() override;
    bool keyDownNow(uint32_t keycode) override;
    bool buttonDownNow(uint32_t button) override;

private:
    void select(bool on);
    void drain();

    struct Display;
    std::unique_ptr<Display> x_;
    std::unique_ptr<QSocketNotifier> notifier_;
    GlobalInputEngine* engine_ = nullptr;
};

}  // namespace kavru::global_input
