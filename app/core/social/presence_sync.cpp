#include "core/social/presence_sync.h"

namespace kavru::sync {

void PresenceReporter::start() {
    if (!socketSub_.active()) {
        socketSub_ = ports_.onSocketState([this](SocketState s) {
            // A new connection counts as idle at the service until told otherwise.
            lastActive_ = false;
            if (s == SocketState::connected) report();
        });
    }
    if (!windowSub_.active()) windowSub_ = ports_.onWindowState([this](WindowState) { report(); });
    if (ports_.socketState() == SocketState::connected) report();
}

void PresenceReporter::dispose() {
    socketSub_.cancel();
    windowSub_.cancel();
    lastActive_ = false;
}

void PresenceReporter::report() {
    if (ports_.socketState() != SocketState::connected) return;
    const bool active = ports_.windowState() != WindowState::hidden;
    if (active == lastActive_) return;
    ports_.sendPresence(active);
    lastActive_ = active;
}

void FriendPresenceSync::start() {
    if (!socketSub_.active()) socketSub_ = ports_.onSocketState([this](SocketState) { store_.clear(); });
    if (ports_.socketState() != SocketState::connected) store_.clear();
}

void FriendPresenceSync::dispose() {
    socketSub_.cancel();
    store_.clear();
}

}  // namespace kavru::sync
