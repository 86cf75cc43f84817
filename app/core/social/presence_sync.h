#pragma once

// Presence services of the signed-in session: the reporter of this user's
// own activity and the sync that empties the friend presence store at
// every change of the socket's state.

#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "core/session/session_services.h"
#include "core/social/presence_stores.h"

#include <functional>

namespace kavru::social {

enum class SocketState { disconnected, connecting, connected, reconnecting };
enum class WindowState { focused, visibleUnfocused, hidden };

// What presence needs of the socket and the window.
class PresencePorts {
public:
    virtual ~PresencePorts() = default;
    virtual SocketState socketState() const = 0;
    virtual Subscription onSocketState(std::function<void(SocketState)> listener) = 0;
    virtual void sendPresence(bool active) = 0;  // writes nothing while not connected
    virtual WindowState windowState() const = 0;
    virtual Subscription onWindowState(std::function<void(WindowState)> listener) = 0;
};

class PresenceReporter : public session::SessionService {
public:
    explicit PresenceReporter(PresencePorts& ports) : ports_(ports) {}
    // Synchronous: done when it returns.
    QCoro::Task<> start() override;
    // The same as dispose().
    QCoro::Task<> stop() override;
    void dispose();

private:
    void report();
    PresencePorts& ports_;
    Subscription socketSub_;
    Subscription windowSub_;
    bool lastActive_ = false;  // idle until told otherwise
};

class FriendPresenceSync : public session::SessionService {
public:
    FriendPresenceSync(PresencePorts& ports, FriendPresenceStore& store) : ports_(ports), store_(store) {}
    // Synchronous: done when it returns.
    QCoro::Task<> start() override;
    // The same as dispose().
    QCoro::Task<> stop() override;
    void dispose();

private:
    PresencePorts& ports_;
    FriendPresenceStore& store_;
    Subscription socketSub_;
};

}  // namespace kavru::social
