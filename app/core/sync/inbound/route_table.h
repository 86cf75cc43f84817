#pragma once

// The message router's dispatch table and its connection bookkeeping, as
// pure rules: which handler takes an event type, and when a connection is a
// reconnection that nudges the server screens.

#include "base/json/json.h"

#include <QString>

namespace kavru::sync {

enum class RouterRoute {
    ignore,
    conversationMessage,  // "new_message"
    secretMessage,        // "secret_message"
    secretReaders,        // "secret_readers"
    prekeysLow,           // "prekeys_low" (also without a payload)
    receipt,
    memberChanged,
    groupCreated,
    directCreated,
    groupUpdated,
    deviceChanged,
    friendshipChanged,
    ownProfileChanged,      // also without a payload
    userDeleted,            // also without a payload
    blockChanged,           // also without a payload
    bareDeviceSetMismatch,  // only a mismatch naming neither a channel nor a message
    voicePresence,
    friendPresence,
    voiceKey,
    serverPermissionsChanged,
    voiceDisconnected,
    voiceMoved,
    voiceChannelClosed,
    call,        // "call_invite" ... "call_hangup"
    relayError,  // "error", for the call signalling
};

// The route of one event; events without a payload route only where the
// table allows it.
RouterRoute routeOf(const QString& type, const Json& payload);

// The connected-before flag of the router.
class ReconnectTracker {
public:
    enum class State { disconnected, connecting, connected, reconnecting };
    // Set from the socket's state at start: true for connected and reconnecting.
    void startFrom(State current) { before_ = current == State::connected || current == State::reconnecting; }
    // Answers whether this change is a reconnection to be nudged.
    bool onState(State s);
    bool connectedBefore() const { return before_; }

private:
    bool before_ = false;
};

}  // namespace kavru::sync
