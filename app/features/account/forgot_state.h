#pragma once

#include "core/auth/auth_failure.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kavru::account {

// A reset code was e-mailed.
struct ForgotSuccess {
    QString email;  // trimmed
    int64_t expiresInSeconds = 0;
    int64_t resendAfterSeconds = 0;

    bool operator==(const ForgotSuccess&) const = default;
};

struct ForgotState {
    bool inflight = false;
    std::optional<auth::AuthFailure> failure;
    std::optional<ForgotSuccess> success;

    bool operator==(const ForgotState&) const = default;
};

}  // namespace kavru::account
