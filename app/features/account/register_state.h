#pragma once

#include "core/auth/auth_failure.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kavru::account {

// An account created and its code e-mailed: what the check-email screen is
// made from.
struct RegisterSuccess {
    QString email;     // trimmed, as sent
    QString username;  // trimmed and lower-cased, as sent
    QString password;  // as typed
    int64_t expiresInSeconds = 0;
    int64_t resendAfterSeconds = 0;

    bool operator==(const RegisterSuccess&) const = default;
};

struct RegisterState {
    bool inflight = false;
    std::optional<auth::AuthFailure> failure;
    std::optional<RegisterSuccess> success;

    bool operator==(const RegisterState&) const = default;
};

}  // namespace kavru::account
