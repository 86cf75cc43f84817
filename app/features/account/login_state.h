#pragma once

#include "core/auth/auth_failure.h"
#include "core/network/account_api.h"

#include <optional>

namespace kavru::account {

// The sign-in form's request (the sign-in screen and the device-limit picker).
struct LoginState {
    bool inflight = false;
    std::optional<auth::AuthFailure> failure;
    // The admitted session, kept while the session controller starts it.
    std::optional<AuthAdmitResult> admit;

    bool operator==(const LoginState&) const = default;
};

}  // namespace kavru::account
