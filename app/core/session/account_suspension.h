#pragma once

#include "base/json/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kavru {

// A suspension of the account, learned from a 403 "ACCOUNT_SUSPENDED" refusal.
struct AccountSuspension {
    QString reason;
    std::optional<QDateTime> suspendedAt;

    // "reason" when it is a text, else empty; "suspended_at" when it is a text
    // that parses as an ISO 8601 date-time, else none.
    static AccountSuspension fromDetails(const Json& details);

    QString toString() const;
    bool operator==(const AccountSuspension&) const = default;
};

}  // namespace kavru
