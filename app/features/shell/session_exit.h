#pragma once

#include "base/stream/subscription.h"
#include "core/session/auth_state.h"
#include "features/shell/shell_ports.h"

namespace kavru::shell {

// The suspended page's sign-out over the session controller: it follows the
// controller's signing-out flag and hands it the sign-out request.
class AuthSessionExit final : public SessionExit {
public:
    explicit AuthSessionExit(session::AuthSession& session);

    Observable<bool>& signingOut() override { return signingOut_; }
    void requestSignOut() override;

private:
    session::AuthSession& session_;
    Observable<bool> signingOut_;
    Subscription states_;
};

}  // namespace kavru::shell
