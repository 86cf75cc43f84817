#pragma once

// The signed-in user's bot-maker approval, cached for the bot pages. A value
// left from another account is never answered for the current one.

#include "base/async/lifetime.h"
#include "base/stream/observable.h"
#include "core/network/user_api.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace kavru::auth {

struct MakerApprovalEntry {
    std::optional<MakerApproval> maker;
    QString userId;

    bool operator==(const MakerApprovalEntry&) const = default;
};

class MakerApprovalStore {
public:
    explicit MakerApprovalStore(const UserApi& users) : users_(users) {}

    // Reads the own profile; a failure leaves the value as it was.
    QCoro::Task<> refresh();
    // Replaces the approval of the value held (for its user); nothing
    // without a value.
    void heard(std::optional<MakerApproval> approval);
    // The cached approval when it belongs to `userId`.
    std::optional<MakerApproval> approvalFor(const QString& userId) const;

    Observable<std::optional<MakerApprovalEntry>>& value() { return value_; }

private:
    const UserApi& users_;
    Observable<std::optional<MakerApprovalEntry>> value_;
    Lifetime lifetime_;
};

}  // namespace kavru::auth
