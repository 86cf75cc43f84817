/*
 * Turns session events into auth states and brings the signed-in services up or down to match.
 * Restore and sign-in start the services and then emit Authenticated; sign-out, account deletion
 * and a refused refresh stop them and then emit SignedOut. Both directions pass through
 * inRealtimeTurn, which queues starts and stops so that they cannot overlap. Handlers do overlap,
 * so each compares its own copy of generation_ after waits and gives way when it has moved. Links
 * that arrive without a settled session are held in memory and storage, and openHeldLinks opens
 * them after the next Authenticated.
 */
#include "core/auth/auth_bloc.h"

#include "base/async/completer.h"
#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/auth/auth_failure.h"
#include "core/auth/local_data_eraser.h"
#include "core/links/app_link_door.h"
#include "core/links/app_links.h"
#include "core/network/account_api.h"
#include "core/network/api_exception.h"
#include "core/network/invite_api.h"
#include "core/network/user_api.h"
#include "core/session/session_signals.h"
#include "core/settings/token_storage.h"

#include <exception>
#include <utility>

namespace kavru::auth {

using session::Authenticated;
using session::AuthInitial;
using session::SignedOut;

namespace {

constexpr std::string_view kLog = "session";

// Runs `body` as a step of `clock`, or untimed without one.
QCoro::Task<> step(StepClock* clock, QString name, std::function<QCoro::Task<>()> body) {
    if (clock) {
        // The returned task is awaited here, so a failure of the body reaches the caller the same
        // way with or without a clock.
        auto timed = clock->time(name, std::move(body));
        co_await std::move(timed);
    } else {
        auto running = body();
        co_await std::move(running);
    }
}

QCoro::Task<> step(StepClock* clock, const char* name, std::function<QCoro::Task<>()> body) {
    return step(clock, QString::fromLatin1(name), std::move(body));
}

}  // namespace

// The services are held by reference and must outlive this object. Events are handled
// concurrently, so a sign-out can begin while a restore is still waiting on the network; the
// generation checks in the handlers depend on being written for that.
AuthBloc::AuthBloc(AuthRequests requests, TokenStorage& tokens, PendingInvite& invite, PendingAddLink& addLink,
                   SessionSignals& refreshSignals, DataEraser& eraser, session::LifecycleObservation& lifecycle,
                   const session::SessionParts& parts, session::SessionNotifications& notifications,
                   session::SessionRing& ring, session::PrekeyStock& prekeys, Clock& clock, StepClock::Log log)
    : Bloc(AuthInitial{}, BlocEvents::concurrent),
      requests_(requests),
      tokens_(tokens),
      invite_(invite),
      addLink_(addLink),
      signals_(refreshSignals),
      eraser_(eraser),
      lifecycle_(lifecycle),
      parts_(parts),
      notifications_(notifications),
      ring_(ring),
      prekeys_(prekeys),
      clock_(clock),
      log_(std::move(log)) {
    on<session::SessionRestoreRequested>(
        [this](const session::SessionRestoreRequested&) { return onSessionRestoreRequested(); });
    on<session::AdmitSucceeded>([this](const session::AdmitSucceeded& e) { return onAdmitSucceeded(e); });
    on<session::SignOutRequested>([this](const session::SignOutRequested&) { return onSignOutRequested(); });
    on<session::AccountDeleted>([this](const session::AccountDeleted&) { return onAccountDeleted(); });
    on<session::RefreshDenied>([this](const session::RefreshDenied& e) { return onRefreshDenied(e.reason); });
    on<session::ExternalInviteTokenReceived>(
        [this](const session::ExternalInviteTokenReceived& e) { return onInviteToken(e.token); });
    on<session::ExternalAddLinkReceived>(
        [this](const session::ExternalAddLinkReceived& e) { return onAddLink(e.link); });
    on<session::ConversationInviteJoinConfirmed>(
        [this](const session::ConversationInviteJoinConfirmed& e) { return onConversationInvite(e); });

    // The HTTP client calls this after the service refused to refresh the
    // current session, once it has cleared the stored tokens.
    const LifetimeGuard guard = lifetime_.guard();
    // The guard is captured beside `this` because the call may come, or resume from its wait,
    // after this object is gone; it is checked before any member is touched.
    signals_.setRefreshDeniedHandler([this, guard](std::optional<QString> code) -> QCoro::Task<> {
        if (!guard.alive()) co_return;
        try {
            auto applying = eraser_.applyRefreshDenial(code);
            co_await guarded(guard, std::move(applying));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            // Signed out all the same: the stored tokens are gone already.
            log::warning(
                kLog, QStringLiteral("applying a refused refresh failed: ") + log::errorText(std::current_exception()));
        }
        // Posted after the eraser has dealt with the denial, and also after an ordinary failure
        // there, so that onRefreshDenied runs in both cases.
        add(session::RefreshDenied{code});
    });
}

AuthBloc::~AuthBloc() {
    // The handler captures `this`, and the signals object is not owned here, so it must not keep
    // the handler past this point.
    signals_.setRefreshDeniedHandler({});
}

// False while a sign-out or deletion is under way, although the state is still Authenticated then.
// Links arriving in that interval are therefore held instead of opened.
bool AuthBloc::signedInAndSettled() const {
    const auto* signedIn = std::get_if<Authenticated>(&state());
    return signedIn != nullptr && !signedIn->signingOut;
}

StepClock AuthBloc::stepClock(const char* label) const {
    return StepClock(QString::fromLatin1(label), clock_, log_);
}

// Copies the current state and changes just the flag, keeping user, device and name. Without a
// signed-in state it emits nothing, so a sign-out requested from AuthInitial goes straight to
// SignedOut at its end.
void AuthBloc::emitSigningOut(bool signingOut) {
    if (const auto* signedIn = std::get_if<Authenticated>(&state())) {
        Authenticated next = *signedIn;
        next.signingOut = signingOut;
        emitState(std::move(next));
    }
}

// ------------------------------------------------------------------ restore

QCoro::Task<> AuthBloc::onSessionRestoreRequested() {
    const LifetimeGuard guard = lifetime_.guard();
    // Read but not raised: a restore gives way to any session change that begins while it waits,
    // and overtakes none itself.
    const int64_t generation = generation_;

    // A deleted account whose data could not be erased is erased first.
    bool erasePending = false;
    try {
        auto reading = tokens_.isErasePending();
        erasePending = co_await guarded(guard, std::move(reading));
        // The mark is cleared after the erase has returned. If the erase throws, the mark stays
        // for the next restore to try again, and this restore goes on.
        if (erasePending) {
            auto erasing = eraser_.erase();
            co_await guarded(guard, std::move(erasing));
            auto clearing = tokens_.setErasePending(false);
            co_await guarded(guard, std::move(clearing));
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        log::warning(kLog, QStringLiteral("erasing a deleted account's data failed again: ") +
                               log::errorText(std::current_exception()));
    }

    auto readingRefresh = tokens_.getRefreshToken();
    const std::optional<QString> refresh = co_await guarded(guard, std::move(readingRefresh));
    // A refresh is tried first. A result of false and an exception both fall through to the stored
    // access token, so a start without network can still resume the session.
    if (refresh && !refresh->isEmpty()) {
        bool refreshed = false;
        try {
            auto refreshing = requests_.auth.refreshSession();
            refreshed = co_await guarded(guard, std::move(refreshing));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            refreshed = false;
        }
        if (refreshed) {
            // A sign-in may have completed during the refresh; resuming now would put the older
            // session in its place.
            if (generation_ != generation) co_return;
            auto resuming = resumePersistedSession(generation);
            co_await std::move(resuming);
            co_return;
        }
    }

    auto readingAccess = tokens_.getAccessToken();
    const std::optional<QString> access = co_await guarded(guard, std::move(readingAccess));
    auto readingUser = tokens_.getUserId();
    const std::optional<QString> userId = co_await guarded(guard, std::move(readingUser));
    auto readingDevice = tokens_.getDeviceId();
    const std::optional<int64_t> deviceId = co_await guarded(guard, std::move(readingDevice));
    // One check covers the three reads above, since nothing has been acted on in between.
    if (generation_ != generation) co_return;
    // All of these are needed. With a user and device stored but an empty access token, for
    // example, the restore ends in SignedOut.
    if (access && !access->isEmpty() && userId && deviceId) {
        auto resuming = resumePersistedSession(generation);
        co_await std::move(resuming);
        co_return;
    }
    // A SignedOut that is already there is left alone, as it may carry the reason and owner email
    // set by onRefreshDenied, which an empty one would wipe out.
    if (!std::holds_alternative<SignedOut>(state())) emitState(SignedOut{});
}

// Reads the ids again from storage because the refresh path arrives here without having read them.
// The caller's generation is passed in, so a change made since the restore began still counts.
QCoro::Task<> AuthBloc::resumePersistedSession(int64_t generation) {
    const LifetimeGuard guard = lifetime_.guard();
    auto readingUser = tokens_.getUserId();
    const std::optional<QString> userId = co_await guarded(guard, std::move(readingUser));
    auto readingDevice = tokens_.getDeviceId();
    const std::optional<int64_t> storedDevice = co_await guarded(guard, std::move(readingDevice));
    if (generation_ != generation) co_return;
    // A stored number that deviceIdFrom does not accept is treated like a missing one and leads to
    // SignedOut.
    const std::optional<DeviceId> deviceId = storedDevice ? deviceIdFrom(*storedDevice) : std::nullopt;
    if (!userId || !deviceId) {
        emitState(SignedOut{});
        co_return;
    }

    std::optional<QString> userName;
    bool fetched = false;
    // The profile supplies just the user name, so failing to fetch it does not end the restore;
    // the name stored earlier is used instead.
    try {
        auto fetching = requests_.users.getMe();
        const UserProfile me = co_await guarded(guard, std::move(fetching));
        // Checked before the write, so that an overtaken restore does not store its user name over
        // that of a newer session.
        if (generation_ != generation) co_return;
        auto storing = tokens_.saveProfile(me.username);
        co_await guarded(guard, std::move(storing));
        userName = me.username;
        // Set last: if saving the profile throws, `fetched` stays false and the name is read from
        // storage below.
        fetched = true;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        log::debug(kLog,
                   QStringLiteral("own profile not fetched at restore: ") + log::errorText(std::current_exception()));
    }
    if (!fetched) {
        if (generation_ != generation) co_return;
        auto readingName = tokens_.getUsername();
        userName = co_await guarded(guard, std::move(readingName));
    }
    if (generation_ != generation) co_return;

    StepClock clock = stepClock("session restore");
    // The services start before Authenticated is emitted, so a listener that reacts to the state
    // finds them running. An exception from the start leaves this handler without emitting.
    auto starting = startRealtime(generation, &clock);
    const bool started = co_await guarded(guard, std::move(starting));
    // False means another session change took over during the start. That handler emits the next
    // state, so nothing is emitted here.
    if (!started) co_return;
    emitState(Authenticated{*userId, *deviceId, userName, false});
    // Opened after the state change. A failure is logged and goes no further, because the session
    // itself is up by now.
    try {
        auto opening = notifications_.openLaunchNotification();
        co_await guarded(guard, std::move(opening));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        log::warning(kLog, QStringLiteral("opening the launch notification failed: ") +
                               log::errorText(std::current_exception()));
    }
    auto links = openHeldLinks();
    co_await std::move(links);
}

// ------------------------------------------------------------------ sign-in

QCoro::Task<> AuthBloc::onAdmitSucceeded(session::AdmitSucceeded event) {
    // The completer is optional: when the sender waits for the outcome, it is answered below on
    // every path.
    std::optional<Completer<bool>> done = event.done;
    std::exception_ptr failure;
    bool result = false;
    try {
        auto signingIn = signIn(event);
        result = co_await std::move(signingIn);
    } catch (...) {
        failure = std::current_exception();
    }
    // Completed before the rethrow, so a waiting sender gets an answer even when the sign-in
    // throws. It is true when the services started and held links were dealt with, and false after
    // a failure or when a newer session change took over.
    if (done) done->complete(result && !failure);
    // On to the error report (or, when the controller is gone, quietly away).
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<bool> AuthBloc::signIn(const session::AdmitSucceeded& event) {
    const LifetimeGuard guard = lifetime_.guard();
    // Raised before the first wait, so older handlers see it at their next check. If a restore
    // holds 3 and this makes it 4, the restore stops without emitting.
    const int64_t generation = ++generation_;
    StepClock clock = stepClock("sign-in");
    auto starting = startRealtime(generation, &clock);
    const bool started = co_await guarded(guard, std::move(starting));
    if (!started) co_return false;
    emitState(Authenticated{event.userId, event.deviceId, event.userName, false});
    // A notification that launched the program is not opened after a fresh sign-in.
    notifications_.forgetLaunchNotification();
    // Opened after Authenticated is emitted, in the order set by openHeldLinks; a link that fails
    // is logged there and does not fail the sign-in.
    auto links = openHeldLinks();
    co_await guarded(guard, std::move(links));
    co_return true;
}

// ----------------------------------------------------------------- sign-out

QCoro::Task<> AuthBloc::onSignOutRequested() {
    // A second request during a sign-out or deletion is dropped. This works because the flag is
    // set below before the first wait.
    if (session::isSigningOut(state())) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    emitSigningOut(true);
    ++generation_;
    // Links held before this moment are dropped. Those arriving during the sign-out are held anew,
    // since signedInAndSettled is now false, and are written by keepHeldLinks at the end.
    invite_.forget();
    addLink_.forget();
    StepClock clock = stepClock("sign-out");
    std::exception_ptr failure;
    try {
        auto steps = signOutSteps(clock);
        co_await guarded(guard, std::move(steps));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // Kept for later because C++ does not allow co_await inside a catch block, and the restart
        // below has to wait.
        failure = std::current_exception();
    }
    clock.done();
    if (failure) {
        log::warning(kLog, QStringLiteral("sign-out failed: ") + log::errorText(failure));
        auto restarting = restartAfterFailedSignOut();
        co_await std::move(restarting);
        co_return;
    }
    auto keeping = keepHeldLinks();
    co_await guarded(guard, std::move(keeping));
    // Emitted last, once services, local data and tokens are dealt with, so that a listener can
    // offer a new sign-in straight away.
    emitState(SignedOut{});
}

// The order matters. The device is revoked while the tokens are still stored, the services stop
// before their data is erased, and the tokens go last, so a failure in stopping or erasing leaves
// them stored for the restart that follows.
QCoro::Task<> AuthBloc::signOutSteps(StepClock& clock) {
    const LifetimeGuard guard = lifetime_.guard();
    auto readingDevice = tokens_.getDeviceId();
    const std::optional<int64_t> stored = co_await guarded(guard, std::move(readingDevice));
    const std::optional<DeviceId> deviceId = stored ? deviceIdFrom(*stored) : std::nullopt;
    // Whether the push tokens still need deleting at the service: not after a
    // revoke (it removed them) nor when the service could not be reached.
    bool tellServer = true;
    if (deviceId) {
        const DeviceApi& devices = requests_.devices;
        const DeviceId id = *deviceId;
        try {
            // Bounded by kRevokeWithinMs, 5000 ms, so that an unresponsive service delays the
            // sign-out but does not block it. A failed revoke is logged and the local steps still
            // run.
            auto revoking = clock.time(QStringLiteral("revoke"),
                                       [&devices, id] { return devices.deleteDevice(id, kRevokeWithinMs); });
            co_await guarded(guard, std::move(revoking));
            tellServer = false;
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            // An error that carries some answer leaves tellServer true, so the push tokens are
            // still deleted at the service. With no answer at all it becomes false, which spares
            // the teardown more requests that would probably fail too.
            tellServer = apiExceptionOf(error).has_value() || answeredInTheBackendsPlace(error);
            log::debug(kLog, QStringLiteral("revoking this device failed: ") + log::errorText(error));
        }
    }
    auto stopping = stopRealtime(&clock, true, tellServer);
    co_await guarded(guard, std::move(stopping));
    DataEraser& eraser = eraser_;
    auto erasing = clock.time(QStringLiteral("erase"), [&eraser] { return eraser.erase(); });
    // Unlike the revoke, a failure here leaves signOutSteps, skips the token clearing and makes
    // onSignOutRequested restart the session.
    co_await guarded(guard, std::move(erasing));
    TokenStorage& tokens = tokens_;
    auto clearing = clock.time(QStringLiteral("tokens"), [&tokens] { return tokens.clearTokens(); });
    co_await guarded(guard, std::move(clearing));
}

// A sign-out that failed after the services stopped would leave the user
// signed in with nothing sent or received: the services start again, under
// a generation of their own, before the signing-out flag clears.
QCoro::Task<> AuthBloc::restartAfterFailedSignOut() {
    // If the sign-out began without a signed-in state, there is no session to bring back and the
    // state stays as it was.
    if (!session::isSigningOut(state())) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    // The sign-out already raised the number, so starts from before it stay void. With the
    // sign-out at 5, this start runs as 6 and gives way to anything that raises it to 7.
    const int64_t generation = ++generation_;
    try {
        auto starting = startRealtime(generation, nullptr);
        co_await guarded(guard, std::move(starting));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        log::warning(kLog, QStringLiteral("restarting the session after a failed sign-out failed: ") +
                               log::errorText(std::current_exception()));
    }
    // A failed start is logged above and still comes here, so the user is not left in the
    // signing-out state. If another handler has moved the generation, the state is its concern.
    if (generation_ != generation || !session::isSigningOut(state())) co_return;
    emitSigningOut(false);
}

// ---------------------------------------------------------- account deleted

QCoro::Task<> AuthBloc::onAccountDeleted() {
    // A repeated event, or one during a sign-out, is ignored; so is one that arrives with no
    // session.
    if (!signedInAndSettled()) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    emitSigningOut(true);
    ++generation_;
    invite_.forget();
    addLink_.forget();
    StepClock clock = stepClock("account deletion");

    // Every step runs: the account is gone at the service, so its tokens are
    // cleared whatever else fails, and data that could not be erased now is
    // erased before the next restore.
    const auto logFailure = [](const char* what) {
        // Reads the exception being handled, so this must be called from inside a catch block.
        log::warning(kLog, QStringLiteral("account deletion: %1 failed: %2")
                               .arg(QLatin1String(what), log::errorText(std::current_exception())));
    };
    try {
        // The arguments ask for a logout teardown without telling the service about push tokens,
        // since the account they belonged to no longer exists there.
        auto stopping = stopRealtime(&clock, true, false);
        co_await guarded(guard, std::move(stopping));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        logFailure("stopping the services");
    }
    // Marked first, so that data left behind is erased before the next restore
    // even when this process does not get to finish.
    try {
        auto marking = tokens_.setErasePending(true);
        co_await guarded(guard, std::move(marking));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        logFailure("marking the erase");
    }
    try {
        DataEraser& eraser = eraser_;
        auto erasing = clock.time(QStringLiteral("erase"), [&eraser] { return eraser.erase(); });
        co_await guarded(guard, std::move(erasing));
        // Reached when the erase succeeded. If the erase or this write throws, the mark stays set
        // and the next restore erases again.
        auto unmarking = tokens_.setErasePending(false);
        co_await guarded(guard, std::move(unmarking));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        logFailure("erasing local data");
    }
    try {
        TokenStorage& tokens = tokens_;
        auto clearing = clock.time(QStringLiteral("tokens"), [&tokens] { return tokens.clearTokens(); });
        co_await guarded(guard, std::move(clearing));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        logFailure("clearing the tokens");
    }
    clock.done();
    auto keeping = keepHeldLinks();
    co_await guarded(guard, std::move(keeping));
    // Reached whatever the steps above did, short of this object going away, because each one
    // catches its own failure.
    emitState(SignedOut{});
}

// ---------------------------------------------------------- refused refresh

QCoro::Task<> AuthBloc::onRefreshDenied(std::optional<QString> reason) {
    // AuthInitial is let through on purpose: a refresh refused during a restore must still end in
    // SignedOut with its reason. When already signed out or signing out, there is nothing more to
    // end.
    if (std::holds_alternative<SignedOut>(state()) || session::isSigningOut(state())) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    ++generation_;
    // Links held while no session ran (during a restore) stay held.
    if (std::holds_alternative<Authenticated>(state())) {
        invite_.forget();
        addLink_.forget();
    }
    try {
        // Not a logout teardown: notifications are stopped for the session and their push token is
        // not cleared, as the session's tokens are already gone. No clock is passed, so the steps
        // are untimed.
        auto stopping = stopRealtime(nullptr, false, false);
        co_await guarded(guard, std::move(stopping));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // The tokens are gone already: signed out all the same.
        log::warning(kLog, QStringLiteral("stopping the services after a refused refresh failed: ") +
                               log::errorText(std::current_exception()));
    }
    auto keeping = keepHeldLinks();
    co_await guarded(guard, std::move(keeping));
    std::optional<QString> ownerEmail;
    // The stored owner email is read for this one reason and travels with the SignedOut state. For
    // other reasons, or when the read fails, it stays empty.
    if (reason && *reason == QLatin1String("SESSION_EXPIRED")) {
        try {
            auto reading = tokens_.getOwnerEmail();
            ownerEmail = co_await guarded(guard, std::move(reading));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            ownerEmail.reset();
        }
    }
    emitState(SignedOut{reason, ownerEmail});
}

// --------------------------------------------------------------- held links

QCoro::Task<> AuthBloc::onInviteToken(QString token) {
    const QString code = token.trimmed();
    // Text that is not a server invite code is dropped without being held.
    if (!isServerInviteCode(code)) co_return;
    if (signedInAndSettled()) {
        // Spawned instead of awaited, so that this event is finished while the join form is still
        // open.
        spawn(invite_.open(code), "join form");
        co_return;
    }
    // Held in memory before the write, so the link is available in this run even if storage fails.
    // The stored copy serves a later run.
    invite_.hold(code);
    try {
        auto storing = tokens_.setPendingInviteToken(code);
        co_await std::move(storing);
    } catch (...) {}
}

QCoro::Task<> AuthBloc::onAddLink(QString link) {
    const QString name = link.trimmed();
    // Emptiness is the one check made here; other text is passed on or held as it is, unlike the
    // invite code above.
    if (name.isEmpty()) co_return;
    if (signedInAndSettled()) {
        addLink_.open(name);
        co_return;
    }
    addLink_.hold(name);
    try {
        auto storing = tokens_.setPendingAddLink(name);
        co_await std::move(storing);
    } catch (...) {}
}

QCoro::Task<> AuthBloc::onConversationInvite(session::ConversationInviteJoinConfirmed event) {
    const QString token = event.token.trimmed();
    // Unlike the links above, an invite that arrives without a settled session is dropped and not
    // held.
    if (!isConversationInviteToken(token) || !signedInAndSettled()) co_return;
    // Joining was confirmed by a particular user, so it must not be carried out for another
    // account that has signed in since. There is no wait after the check above, so the state still
    // is Authenticated.
    if (std::get<Authenticated>(state()).userId != event.confirmedBy) co_return;
    std::exception_ptr failure;
    try {
        auto accepting = requests_.invites.acceptInvite(token);
        co_await std::move(accepting);
    } catch (...) {
        failure = std::current_exception();
    }
    // Success is not reported back; a failure goes to the sender's callback if it gave one. No
    // member is used after the wait, which is why no guard is taken.
    if (failure && event.onJoinFailed) event.onJoinFailed(failure);
}

// Writes what is held in memory, the invite first. If that write fails the add link is not written
// either; callers go on to emit SignedOut in both cases.
QCoro::Task<> AuthBloc::keepHeldLinks() {
    try {
        auto invite = tokens_.setPendingInviteToken(invite_.held());
        co_await std::move(invite);
        auto addLink = tokens_.setPendingAddLink(addLink_.held());
        co_await std::move(addLink);
    } catch (...) {
        log::debug(kLog, "held links not written");
    }
}

// The held link of `kind` from memory, else from the keychain, whose item is
// then deleted; none when nothing (or an empty text) is held.
QCoro::Task<std::optional<QString>> AuthBloc::takeHeldLink(HeldLink kind) {
    const LifetimeGuard guard = lifetime_.guard();
    const bool invite = kind == HeldLink::invite;
    std::optional<QString> link = invite ? invite_.take() : addLink_.take();
    if (!link) {
        auto reading = invite ? tokens_.getPendingInviteToken() : tokens_.getPendingAddLink();
        // Nothing in memory usually means that the link was held by an earlier run of the program.
        link = co_await guarded(guard, std::move(reading));
    }
    if (!link || link->isEmpty()) co_return std::nullopt;
    // Deleted even when the link came from memory, because onInviteToken and onAddLink store it as
    // well and it would otherwise open again at a later sign-in. If the deletion throws, the link
    // is not returned and so not opened.
    auto deleting = invite ? tokens_.setPendingInviteToken(std::nullopt) : tokens_.setPendingAddLink(std::nullopt);
    co_await guarded(guard, std::move(deleting));
    co_return link;
}

QCoro::Task<> AuthBloc::openHeldLinks() {
    const LifetimeGuard guard = lifetime_.guard();
    // The add link first, then the invite; a failure only skips its link.
    for (const HeldLink kind : {HeldLink::addLink, HeldLink::invite}) {
        try {
            auto taking = takeHeldLink(kind);
            const std::optional<QString> link = co_await guarded(guard, std::move(taking));
            if (!link) continue;
            if (kind == HeldLink::addLink) {
                addLink_.open(*link);
            } else if (isServerInviteCode(*link)) {
                // Checked again because the text may come from storage. An invite that does not
                // pass is dropped here, its stored item already deleted.
                spawn(invite_.open(*link), "join form");
            }
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            log::debug(kLog, QStringLiteral("a held link was not opened: ") + log::errorText(std::current_exception()));
        }
    }
}

// -------------------------------------------------------- realtime services

template <class T>
QCoro::Task<T> AuthBloc::inRealtimeTurn(std::function<QCoro::Task<T>()> action, StepClock* clock) {
    // With a clock, the wait for the turn is itself a step.
    std::optional<Completer<void>> reached;
    std::optional<QCoro::Task<>> waited;
    if (clock) {
        reached.emplace();
        Completer<void> turn = *reached;
        // Timing begins here, before the action is queued. If a stop is asked for while a start
        // has 300 ms left to run, its "turn" step lasts about 300 ms.
        waited.emplace(clock->time(QStringLiteral("turn"), [turn] { return turn.future(); }));
    }
    // Captures locals of this coroutine by reference, which holds because the coroutine waits for
    // the queued call below before it ends.
    auto inTurn = [&reached, &waited, &action]() -> QCoro::Task<T> {
        if (reached) {
            reached->complete();
            // Lets the "turn" step finish before the action begins its own first step, so that the
            // two do not overlap in the timings.
            co_await std::move(*waited);
        }
        auto acting = action();
        co_return co_await std::move(acting);
    };
    auto queued = realtimeTurn_.enqueue<T>(inTurn);
    co_return co_await std::move(queued);
}

QCoro::Task<bool> AuthBloc::startRealtime(int64_t generation, StepClock* clock) {
    std::exception_ptr failure;
    bool started = false;
    try {
        auto turn =
            inRealtimeTurn<bool>([this, generation, clock] { return startRealtimeSteps(generation, clock); }, clock);
        started = co_await std::move(turn);
    } catch (...) {
        failure = std::current_exception();
    }
    // Closed on success and failure alike, before the exception goes on, so callers of
    // startRealtime do not close the clock themselves.
    if (clock) clock->done();
    if (failure) std::rethrow_exception(failure);
    co_return started;
}

QCoro::Task<bool> AuthBloc::startRealtimeSteps(int64_t generation, StepClock* clock) {
    const LifetimeGuard guard = lifetime_.guard();
    // Checked as soon as the turn comes: a start overtaken while queued returns false without
    // having started anything.
    if (generation_ != generation) co_return false;
    lifecycle_.start();
    // A scope left by a start that failed is stopped by the next teardown.
    if (!scope_) scope_ = parts_.open();
    // The scope names its own steps and hands each one to this callback, which times it under that
    // name when there is a clock.
    auto starting = scope_->start([clock](const QString& name, std::function<QCoro::Task<>()> work) {
        return step(clock, name, std::move(work));
    });
    co_await guarded(guard, std::move(starting));
    // Repeated before each further step so that an overtaken start stops early. If generation 4 is
    // starting the scope when a sign-out raises it to 5, the remaining steps are skipped and the
    // teardown below runs.
    if (generation_ == generation) {
        auto notifications = step(clock, "notifications", [this] { return notifications_.startSession(); });
        co_await guarded(guard, std::move(notifications));
    }
    if (generation_ == generation) {
        auto voip = step(clock, "VoIP", [this] { return ring_.registerForSession(); });
        co_await guarded(guard, std::move(voip));
    }
    if (generation_ == generation) {
        // A failed prekey top-up is logged and the start still succeeds, whereas a failure of the
        // scope, notifications or VoIP step ends the start.
        try {
            auto prekeys = step(clock, "prekeys", [this] { return prekeys_.topUpIfNeeded(); });
            co_await guarded(guard, std::move(prekeys));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            log::debug(kLog, QStringLiteral("prekey top-up failed: ") + log::errorText(std::current_exception()));
        }
    }
    if (generation_ == generation) co_return true;
    // Overtaken: this already is the turn, so the teardown runs here.
    auto tearing = tearDownRealtime(nullptr, false, false);
    // Queueing this through stopRealtime would wait for a turn that cannot come until the current
    // one ends. The handler that took over makes its own start or stop in the next turn.
    co_await guarded(guard, std::move(tearing));
    co_return false;
}

// Does not close the clock, unlike startRealtime, because sign-out and account deletion time
// further steps on it afterwards.
QCoro::Task<> AuthBloc::stopRealtime(StepClock* clock, bool logout, bool tellServer) {
    auto turn = inRealtimeTurn<void>(
        [this, clock, logout, tellServer] { return tearDownRealtime(clock, logout, tellServer); }, clock);
    co_await std::move(turn);
}

// Must run inside a turn, since it replaces and resets scope_. `logout` chooses between pausing
// notifications and clearing the push and VoIP tokens; `tellServer` matters for the latter alone.
QCoro::Task<> AuthBloc::tearDownRealtime(StepClock* clock, bool logout, bool tellServer) {
    const LifetimeGuard guard = lifetime_.guard();
    lifecycle_.stop();
    auto ring = step(clock, QStringLiteral("ring"), [this] { return ring_.endSession(); });
    co_await guarded(guard, std::move(ring));
    // Every part is stopped, also when no session started them.
    if (!scope_) scope_ = parts_.open();
    auto stopping = scope_->stop([clock](const QString& name, std::function<QCoro::Task<>()> work) {
        return step(clock, name, std::move(work));
    });
    co_await guarded(guard, std::move(stopping));
    // Not reached if stopping throws, so the same scope is kept and the next start or teardown
    // takes it up again.
    scope_.reset();
    if (!logout) {
        auto notifications = step(clock, "notifications", [this] { return notifications_.stopSession(); });
        co_await guarded(guard, std::move(notifications));
        co_return;
    }
    // Both begun in order, awaited together.
    auto pushToken =
        step(clock, "push token", [this, tellServer] { return notifications_.clearTokenForLogout(tellServer); });
    auto voipToken = step(clock, "VoIP token", [this, tellServer] { return ring_.clearForLogout(tellServer); });
    std::exception_ptr failure;
    try {
        co_await std::move(pushToken);
    } catch (...) {
        // Kept instead of thrown, so that the VoIP task, which is already running, is still
        // awaited. If both fail, the first failure is the one reported.
        failure = std::current_exception();
    }
    try {
        co_await std::move(voipToken);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    // The two waits above are not wrapped in guarded, so the check is made by hand; it comes
    // before any stored failure is rethrown.
    if (!guard.alive()) throw OwnerGone();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kavru::auth
