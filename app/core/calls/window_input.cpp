/*
 * Passes key, pointer and activation events from the Qt application to registered handlers and
 * tracks which keys are held. AppInputFeed filters the application's events, translates those
 * aimed at a window and hands them to WindowInput. The handlers' answer decides whether a key
 * event travels further, while pointer events are only observed.
 */
#include "core/calls/window_input.h"

#include "core/calls/app_resumes.h"

#include "core/settings/hid_usage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWindow>

namespace kavru::calls {

bool WindowInput::deliverKey(const WindowKey& key) {
    // The held set is updated before the handlers run, so heldNow called from one already reflects
    // this key. Usage 0 marks a key without a known usage: it reaches the handlers but is not
    // tracked, as all such keys would share one entry.
    if (key.usage != 0) {
        if (key.phase == KeyPhase::up) {
            down_.erase(key.usage);
        } else {
            down_.insert(key.usage);
        }
    }
    bool consumed = false;
    // The handler stands left of the || so that it runs even after an earlier one consumed the
    // key.
    for (const KeyHandler& handler : keyHandlers_) consumed = handler(key) || consumed;
    return consumed;
}

void WindowInput::deliverPointer(const WindowPointer& pointer) {
    for (const PointerHandler& handler : pointerHandlers_) handler(pointer);
}

ShortcutModifiers WindowInput::heldNow() const {
    ShortcutModifiers held;
    for (uint32_t usage : down_) {
        if (auto modifier = KeyShortcut::modifierOf(usage)) held.insert(*modifier);
    }
    return held;
}

AppInputFeed::AppInputFeed(WindowInput& input, AppResumes& resumes) : input_(input), resumes_(resumes) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    // The cast gives null for an application without a GUI, which has no activation state to
    // follow.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { resumes_.deliver(state == Qt::ApplicationActive); });
    }
}

AppInputFeed::~AppInputFeed() {
    // The application may already be gone when the feed is destroyed.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool AppInputFeed::eventFilter(QObject* watched, QEvent* event) {
    // Each event reaches the window first and then its items: read it once.
    if (!qobject_cast<QWindow*>(watched)) return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        WindowKey key;
        // Tested before the event type because Qt also marks the releases of a held key as
        // auto-repeat; read as up, they would make the key seem let go.
        if (keyEvent->isAutoRepeat()) {
            key.phase = KeyPhase::repeat;
        } else {
            key.phase = event->type() == QEvent::KeyPress ? KeyPhase::down : KeyPhase::up;
        }
        key.usage = hidUsageOfKeyEvent(keyEvent->nativeScanCode(), keyEvent->nativeVirtualKey(), keyEvent->key(),
                                       keyEvent->modifiers().testFlag(Qt::KeypadModifier))
                        .value_or(0);
        key.logicalKey = keyEvent->key();
        // Qt calls events from the window system spontaneous; those the program sends itself are
        // not.
        key.synthesized = !keyEvent->spontaneous();
        // True stops the event here, so the window never sees a consumed key.
        return input_.deliverKey(key);
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        WindowPointer pointer;
        pointer.phase = event->type() == QEvent::MouseButtonPress     ? PointerPhase::down
                        : event->type() == QEvent::MouseButtonRelease ? PointerPhase::up
                                                                      : PointerPhase::move;
        const QPointingDevice* device = mouse->pointingDevice();
        // An event without a device counts as a mouse, with device id 0.
        pointer.mouse = !device || device->type() == QInputDevice::DeviceType::Mouse;
        pointer.device = device ? device->systemId() : 0;
        pointer.buttons = static_cast<int>(mouse->buttons().toInt());
        input_.deliverPointer(pointer);
        return false;
    }
    case QEvent::FocusOut:
        // After focus is lost, the release of a held key may never arrive here.
        input_.forgetKeys();
        return false;
    default:
        return false;
    }
}

}  // namespace kavru::calls
