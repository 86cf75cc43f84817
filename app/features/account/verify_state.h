#pragma once

#include "core/auth/auth_failure.h"
#include "core/network/account_api.h"

#include <cstdint>
#include <optional>

namespace kavru::account {

// The check-email form: the code check and the resend run apart.
struct VerifyState {
    bool inflight = false;
    bool resendInflight = false;
    std::optional<auth::AuthFailure> failure;
    // The admitted session; the screen hands it to the session controller.
    std::optional<AuthAdmitResult> admit;
    // The pending sign-up is gone: no code can succeed any more.
    bool destroyed = false;
    int64_t expiresInSeconds = 0;
    int64_t resendAfterSeconds = 0;
    // Rises with every new code sent; the countdowns restart when it changes.
    int64_t resendGeneration = 0;

    bool operator==(const VerifyState&) const = default;
};

}  // namespace kavru::account
