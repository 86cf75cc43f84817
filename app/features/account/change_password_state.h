#pragma once

#include "core/auth/auth_failure.h"

#include <optional>

namespace kavru::account {

struct ChangePasswordState {
    bool inflight = false;
    std::optional<auth::AuthFailure> failure;
    // The last request changed the password.
    bool done = false;

    bool operator==(const ChangePasswordState&) const = default;
};

}  // namespace kavru::account
