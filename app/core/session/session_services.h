#pragma once

// The signed-in services as the session controller starts and stops them.
// The same instances serve every sign-in of the process: they are started
// and stopped, never replaced. Each owning area implements the face that
// fits it; tests of the controller fake them.

#include <QCoroTask>

namespace kavru::session {

// A service that runs only while someone is signed in (the socket, the
// message router, the outbox, friends, presence, unread counts, uploads, the
// channel notification listener). stop() ends what start() began and leaves
// the instance ready for the next start().
class SessionService {
public:
    virtual ~SessionService() = default;
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<> stop() = 0;
};

// The notification side of a session.
class SessionNotifications {
public:
    virtual ~SessionNotifications() = default;
    virtual QCoro::Task<> startSession() = 0;
    virtual QCoro::Task<> stopSession() = 0;
    virtual QCoro::Task<> clearTokenForLogout(bool tellServer) = 0;
    // Opens the notification the program was launched from, once.
    virtual QCoro::Task<> openLaunchNotification() = 0;
    virtual void forgetLaunchNotification() = 0;
};

// The ring-push side of a session.
class SessionRing {
public:
    virtual ~SessionRing() = default;
    virtual QCoro::Task<> registerForSession() = 0;
    virtual QCoro::Task<> endSession() = 0;
    virtual QCoro::Task<> clearForLogout(bool tellServer) = 0;
};

// Keeps the device's one-time and weekly prekeys stocked at the service.
class PrekeyStock {
public:
    virtual ~PrekeyStock() = default;
    virtual QCoro::Task<> topUpIfNeeded() = 0;
};

// The application's lifecycle observation, begun at every start and ended at
// every stop of the signed-in services.
class LifecycleObservation {
public:
    virtual ~LifecycleObservation() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

}  // namespace kavru::session
