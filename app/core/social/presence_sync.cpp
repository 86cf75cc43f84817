#include "core/social/presence_sync.h"

namespace kavru::social {

QCoro::Task<> PresenceReporter::start() {
    if (!socketSub_.active()) {
        socketSub_ = ports_.onSocketState([this](SocketState s) {
            // A new connection counts as idle at the service until told otherwise.
            lastActive_ = false;
            if (s == SocketState::connected) report();
        });
    }
    if (!windowSub_.active()) windowSub_ = ports_.onWindowState([this](WindowState) { report(); });
    if (ports_.socketState() == SocketState::connected) report();
    co_return;
}

QCoro::Task<> PresenceReporter::stop() {
    dispose();
    co_return;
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

QCoro::Task<> FriendPresenceSync::start() {
    if (!socketSub_.active()) socketSub_ = ports_.onSocketState([this](SocketState) { store_.clear(); });
    if (ports_.socketState() != SocketState::connected) store_.clear();
    co_return;
}

QCoro::Task<> FriendPresenceSync::stop() {
    dispose();
    co_return;
}

void FriendPresenceSync::dispose() {
    socketSub_.cancel();
    store_.clear();
}

}  // namespace kavru::social
