#pragma once

#include "base/stream/observable.h"
#include "core/session/account_suspension.h"

#include <optional>

namespace kavru {

// The current suspension of the account, or none; nothing persists it.
class AccountSuspensionStore {
public:
    Observable<std::optional<AccountSuspension>>& suspension() { return value_; }
    const std::optional<AccountSuspension>& value() const { return value_.value(); }

    // Replaces any earlier suspension; answers the given one.
    AccountSuspension suspend(const AccountSuspension& suspension);
    void lift();

private:
    Observable<std::optional<AccountSuspension>> value_;
};

}  // namespace kavru
