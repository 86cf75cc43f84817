#pragma once

// The message router's connection bookkeeping, as a pure rule: when a
// connection is a reconnection that nudges the server screens. Which family
// a frame belongs to is read by readSocketFrame (core/network/socket_events.h).

namespace kavru::sync {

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
