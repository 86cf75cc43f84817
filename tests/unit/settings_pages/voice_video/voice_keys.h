#pragma once

// Key and mouse presses as the offscreen platform would deliver them: X11
// key codes (the Linux input code + 8), keysyms and the typed text.

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace kavru::settings::test {

struct VvKey {
    quint32 keycode;
    int qtKey;
    const char* text;
};

inline constexpr VvKey kVvEscape{9, Qt::Key_Escape, "\x1b"};
inline constexpr VvKey kVvM{58, Qt::Key_M, "m"};
inline constexpr VvKey kVvK{45, Qt::Key_K, "k"};
// Q on a Turkish Q layout with AltGr held: it types "@".
inline constexpr VvKey kVvAltGrQ{24, Qt::Key_At, "@"};
inline constexpr VvKey kVvD{40, Qt::Key_D, "d"};
inline constexpr VvKey kVvDigit5{14, Qt::Key_5, "5"};
inline constexpr VvKey kVvF5{71, Qt::Key_F5, ""};
inline constexpr VvKey kVvLeftShift{50, Qt::Key_Shift, ""};
inline constexpr VvKey kVvLeftCtrl{37, Qt::Key_Control, ""};
inline constexpr VvKey kVvRightAlt{108, Qt::Key_Alt, ""};

struct RecorderKeyPress {
    VvKey key;
    Qt::KeyboardModifiers modifiers;
};

// Whether the window itself saw the last event (nothing consumed it first).
class VvWindow final : public QWindow {
public:
    int keysSeen = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keysSeen; }
    void keyReleaseEvent(QKeyEvent*) override { ++keysSeen; }
};

// Sends one key edge.
inline void vvSendKey(QWindow& window, const VvKey& key, bool down, Qt::KeyboardModifiers modifiers = {}) {
    QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key.qtKey, modifiers, key.keycode, 0, 0,
                    QString::fromUtf8(key.text));
    QCoreApplication::sendEvent(&window, &event);
}

inline void vvPressAndRelease(QWindow& window, const VvKey& key, Qt::KeyboardModifiers modifiers = {}) {
    vvSendKey(window, key, true, modifiers);
    vvSendKey(window, key, false, modifiers);
}

// A mouse event of `button` (a press or move holds it, a release lets go).
inline void vvSendMouse(QWindow& window, Qt::MouseButton button, QEvent::Type type = QEvent::MouseButtonPress) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), button, held, {});
    QCoreApplication::sendEvent(&window, &event);
}

}  // namespace kavru::settings::test
