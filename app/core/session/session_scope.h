#pragma once

// The signed-in session scope: the services that run while someone is
// signed in, as the areas contribute them.
//
// Each area adds its parts to the process's `SessionParts` from its
// `register<Area>`, with the part's place in the start order and in the stop
// order (lower first). The session controller opens a `SessionScope` when a
// session is admitted: the scope makes one member per part, starts them in
// start order, stops them in stop order when the session ends, and is
// destroyed then. A task still waiting on a member when its scope is
// destroyed ends (OwnerGone) and is never resumed into the scope.
//
// The places today, as the session has always run them:
//
//     step            start  timed   stop     area
//     "socket"          10    yes     30      network
//     "router"          20    yes     10      sync
//     "channels"        30    yes     20      notification
//     "outbox"          40            40      sync
//     "friends"         50            60      sync
//     "presence"        60            70      sync
//     "unread"          70            80      sync
//     "own presence"    80            90      sync
//     "uploads"         90            50      sync
//
// An area between two of them takes a place between theirs:
//
//     registry.get<session::SessionParts>().add(
//         {"voice", 85, 95, false, sessionHandle<VoiceRooms>(registry)});

#include "base/async/lifetime.h"
#include "base/registry/service_registry.h"
#include "core/session/session_services.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kavru::session {

struct SessionPart {
    // The step's name, as the sign-in's timing and the logs show it.
    QString step;
    int startPlace = 0;
    int stopPlace = 0;
    // Whether its start is one of the sign-in's timed, awaited steps.
    bool timedStart = false;
    // Makes the part's member for one session.
    std::function<std::unique_ptr<SessionService>()> make;
};

// A part's step, start place or stop place taken already.
class SessionPartRefused : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class SessionScope;

// Every part the areas contributed, for every session of the process.
class SessionParts {
public:
    // Throws SessionPartRefused when the step's name or either place is
    // taken, or the part makes nothing.
    void add(SessionPart part);

    // The steps by start and by stop order.
    std::vector<QString> startOrder() const;
    std::vector<QString> stopOrder() const;

    // A new scope with one member per part (none started).
    std::unique_ptr<SessionScope> open() const;

private:
    std::vector<SessionPart> parts_;
};

class SessionScope {
public:
    // How the controller runs a step (to time it); by default it just runs.
    using StepRunner = std::function<QCoro::Task<>(const QString& step, std::function<QCoro::Task<>()> work)>;

    explicit SessionScope(const std::vector<SessionPart>& parts);
    ~SessionScope();
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;

    // Starts the members in start order, each after the one before; the
    // timed ones through `timed`.
    QCoro::Task<> start(StepRunner timed = {});
    // Stops the members in stop order, each step through `timed`.
    QCoro::Task<> stop(StepRunner timed = {});

    // The member of `step` (none: no part has it).
    SessionService* member(const QString& step) const;

private:
    struct Member {
        QString step;
        int startPlace;
        int stopPlace;
        bool timedStart;
        std::unique_ptr<SessionService> service;
    };
    std::vector<Member> members_;  // in start order
    std::vector<Member*> stopOrder_;
    Lifetime lifetime_;
};

// A member that starts and stops a service living for the whole process
// (the socket, the router, …): the scope owns the handle, the registry the
// service.
class SessionHandle final : public SessionService {
public:
    explicit SessionHandle(SessionService& service) : service_(service) {}
    QCoro::Task<> start() override { return service_.start(); }
    QCoro::Task<> stop() override { return service_.stop(); }
    SessionService& target() const { return service_; }

private:
    SessionService& service_;
};

// The maker of a part whose service is the registry's `T`.
template <class T>
std::function<std::unique_ptr<SessionService>()> sessionHandle(ServiceRegistry& registry) {
    return [&registry] { return std::make_unique<SessionHandle>(registry.get<T>()); };
}

}  // namespace kavru::session
