#pragma once

// What every screen, the router and the root view see of the session
// controller: its states, the events it takes, and the narrow face through
// which they reach it. The controller itself (`AuthBloc`) lives with the
// account area; tests drive screens with a fake of `AuthSession`.

#include "base/async/completer.h"
#include "base/stream/stream.h"
#include "core/model/device_address.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace kavru::session {

// The stored session has not been examined yet.
struct AuthInitial {};

struct Authenticated {
    QString userId;
    DeviceId deviceId = 0;
    std::optional<QString> userName;
    bool signingOut = false;
};

// Only a refused refresh fills the reason ("SESSION_EXPIRED",
// "DEVICE_REVOKED", …) and, for "SESSION_EXPIRED", the owner e-mail.
struct SignedOut {
    std::optional<QString> reason;
    std::optional<QString> ownerEmail;
};

// States carry no value equality on purpose: every emission is a new state.
using AuthState = std::variant<AuthInitial, Authenticated, SignedOut>;

inline bool isSigningOut(const AuthState& state) {
    const auto* signedIn = std::get_if<Authenticated>(&state);
    return signedIn != nullptr && signedIn->signingOut;
}
inline bool isSignedIn(const AuthState& state) {
    return std::holds_alternative<Authenticated>(state);
}

struct SessionRestoreRequested {};
struct AdmitSucceeded {
    QString userId;
    DeviceId deviceId = 0;
    std::optional<QString> userName;
    // Completes with true once the services started and `Authenticated` was
    // emitted; false when overtaken or failed.
    std::optional<Completer<bool>> done;
};
struct SignOutRequested {};
struct AccountDeleted {};
struct RefreshDenied {
    std::optional<QString> reason;
};
struct ExternalInviteTokenReceived {
    QString token;
};
struct ExternalAddLinkReceived {
    QString link;
};
struct ConversationInviteJoinConfirmed {
    QString token;
    QString confirmedBy;
    std::function<void(std::exception_ptr)> onJoinFailed;
};

using AuthEvent = std::variant<SessionRestoreRequested, AdmitSucceeded, SignOutRequested, AccountDeleted, RefreshDenied,
                               ExternalInviteTokenReceived, ExternalAddLinkReceived, ConversationInviteJoinConfirmed>;

// The session controller as its users see it.
class AuthSession {
public:
    virtual ~AuthSession() = default;
    virtual const AuthState& state() const = 0;
    // Every new state, in order (see Stream).
    virtual Stream<AuthState>& states() = 0;
    virtual void add(AuthEvent event) = 0;
};

}  // namespace kavru::session
