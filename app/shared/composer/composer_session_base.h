#pragma once

#include <QObject>

#include <cstdint>

namespace kavru {

// Signals of every session kind (a template cannot declare them).
class ComposerSessionBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Sends are held while this many or more messages wait in the outbox.
    static constexpr int64_t kOutboxLimit = 500;

signals:
    // Views rebuild from the session.
    void changed();
    // The surface's field should take the keyboard focus.
    void focusRequested();
};

}  // namespace kavru
