#pragma once

#include "core/auth/auth_failure.h"

#include <optional>

namespace kavru::account {

struct ResetState {
    bool inflight = false;
    std::optional<auth::AuthFailure> failure;
    // The password was changed.
    bool done = false;
    // The reset code is gone: no code can succeed any more.
    bool destroyed = false;

    bool operator==(const ResetState&) const = default;
};

}  // namespace kavru::account
