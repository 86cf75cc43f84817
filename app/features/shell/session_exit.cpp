/*
 * Seeds an observable from the session's current signing-out state, updates it on each state
 * change, and passes sign-out requests to the session.
 */
#include "features/shell/session_exit.h"

namespace kavru::shell {

AuthSessionExit::AuthSessionExit(session::AuthSession& session)
    : session_(session), signingOut_(session::isSigningOut(session.state())) {
    states_ = session.states().listen(
        [this](const session::AuthState& state) { signingOut_.set(session::isSigningOut(state)); });
}

void AuthSessionExit::requestSignOut() {
    session_.add(session::SignOutRequested{});
}

}  // namespace kavru::shell
