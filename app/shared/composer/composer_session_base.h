#pragma once

#include <QObject>

#include <cstdint>
#include <optional>

#include "core/sync/outbound/relay_error.h"

namespace kavru {

class ComposerController;

// Signals of every session kind (a template cannot declare them).
class ComposerSessionBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Sends are held while this many or more messages wait in the outbox.
    static constexpr int64_t kOutboxLimit = 500;

    // What the views read and call, whatever the surface's row type.
    virtual ComposerController& field() = 0;
    virtual bool editing() const = 0;
    virtual bool replying() const = 0;
    virtual std::optional<sync::SendHoldReason> notice() const = 0;
    virtual bool outboxFull() const = 0;
    // Editing a message with an attachment: an empty text may be sent.
    virtual bool editSendsEmpty() const = 0;
    virtual void send() = 0;
    virtual void typed() = 0;
    virtual void endEdit() = 0;
    virtual bool editLast() = 0;
    virtual void cancelReply() = 0;

signals:
    // Views rebuild from the session.
    void changed();
    // The surface's field should take the keyboard focus.
    void focusRequested();
};

}  // namespace kavru
