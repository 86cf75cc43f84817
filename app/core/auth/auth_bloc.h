#pragma once

// The one session state machine: restores, admits and ends the signed-in
// session, starts and stops the signed-in services in a fixed order (one
// start or stop at a time, in the order asked for), and holds app links that
// arrive while nobody is signed in.
//
// Handlers run concurrently on the UI loop and interleave at their waits. A
// session generation, raised by every sign-in, sign-out, account deletion
// and acted-on refused refresh, lets only the latest of two overlapping
// session changes act: a handler that finds it moved stops without emitting,
// and a start that finds it moved tears down what it started.

#include "base/async/lifetime.h"
#include "base/async/serial_chain.h"
#include "base/state/state_holder.h"
#include "base/time/clock.h"
#include "core/auth/step_clock.h"
#include "core/session/auth_state.h"
#include "core/session/session_scope.h"
#include "core/session/session_services.h"

#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kavru {
class AuthApi;
class DeviceApi;
class InviteApi;
class PendingAddLink;
class PendingInvite;
class SessionSignals;
class TokenStorage;
class UserApi;
}  // namespace kavru

namespace kavru::auth {

class DataEraser;

// The service requests the controller makes.
struct AuthRequests {
    const AuthApi& auth;
    const InviteApi& invites;
    const UserApi& users;
    const DeviceApi& devices;
};

class AuthBloc final : public Bloc<session::AuthState, session::AuthEvent>, public session::AuthSession {
public:
    // The revoke of this device at sign-out gives up after this long.
    static constexpr int64_t kRevokeWithinMs = 5'000;

    // A session runs its scope (the parts the areas contributed) and,
    // beside it, the lifecycle observation, the notifications, the ring and
    // the prekey stock, each with its own steps.
    AuthBloc(AuthRequests requests, TokenStorage& tokens, PendingInvite& invite, PendingAddLink& addLink,
             SessionSignals& refreshSignals, DataEraser& eraser, session::LifecycleObservation& lifecycle,
             const session::SessionParts& parts, session::SessionNotifications& notifications,
             session::SessionRing& ring, session::PrekeyStock& prekeys, Clock& clock, StepClock::Log log = {});
    ~AuthBloc() override;

    const session::AuthState& state() const override { return Bloc::state(); }
    Stream<session::AuthState>& states() override { return stream(); }
    void add(session::AuthEvent event) override { Bloc::add(std::move(event)); }

    int64_t generation() const { return generation_; }

private:
    QCoro::Task<> onSessionRestoreRequested();
    QCoro::Task<> resumePersistedSession(int64_t generation);
    QCoro::Task<> onAdmitSucceeded(session::AdmitSucceeded event);
    QCoro::Task<bool> signIn(const session::AdmitSucceeded& event);
    QCoro::Task<> onSignOutRequested();
    QCoro::Task<> signOutSteps(StepClock& clock);
    QCoro::Task<> restartAfterFailedSignOut();
    QCoro::Task<> onAccountDeleted();
    QCoro::Task<> onRefreshDenied(std::optional<QString> reason);
    QCoro::Task<> onInviteToken(QString token);
    QCoro::Task<> onAddLink(QString link);
    QCoro::Task<> onConversationInvite(session::ConversationInviteJoinConfirmed event);

    QCoro::Task<bool> startRealtime(int64_t generation, StepClock* clock);
    QCoro::Task<bool> startRealtimeSteps(int64_t generation, StepClock* clock);
    QCoro::Task<> stopRealtime(StepClock* clock, bool logout, bool tellServer);
    QCoro::Task<> tearDownRealtime(StepClock* clock, bool logout, bool tellServer);
    template <class T>
    QCoro::Task<T> inRealtimeTurn(std::function<QCoro::Task<T>()> action, StepClock* clock);

    QCoro::Task<> keepHeldLinks();
    enum class HeldLink { invite, addLink };
    QCoro::Task<std::optional<QString>> takeHeldLink(HeldLink kind);
    QCoro::Task<> openHeldLinks();

    bool signedInAndSettled() const;
    StepClock stepClock(const char* label) const;
    void emitSigningOut(bool signingOut);

    AuthRequests requests_;
    TokenStorage& tokens_;
    PendingInvite& invite_;
    PendingAddLink& addLink_;
    SessionSignals& signals_;
    DataEraser& eraser_;
    session::LifecycleObservation& lifecycle_;
    const session::SessionParts& parts_;
    session::SessionNotifications& notifications_;
    session::SessionRing& ring_;
    session::PrekeyStock& prekeys_;
    // The signed-in scope: opened when a session's services start, destroyed
    // once they have stopped.
    std::unique_ptr<session::SessionScope> scope_;
    Clock& clock_;
    StepClock::Log log_;
    int64_t generation_ = 0;
    SerialChain realtimeTurn_;
    Lifetime lifetime_;
};

}  // namespace kavru::auth
