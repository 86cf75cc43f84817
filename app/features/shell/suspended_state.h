#pragma once

#include <QString>

namespace kavru::shell {

// What the suspended page shows.
struct SuspendedState {
    // The service's reason, trimmed; empty: no reason box.
    QString reason;
    // A sign-out is under way: the button is disabled and says so.
    bool signingOut = false;
    // A re-check is under way (a second one is not started).
    bool checking = false;

    bool operator==(const SuspendedState&) const = default;
};

}  // namespace kavru::shell
