#pragma once

// The signed-in user's bot-maker approval as the settings page follows it:
// the store's value, re-emitted on each of its changes.

#include "base/state/state_holder.h"
#include "base/stream/subscription.h"
#include "core/auth/maker_approval_store.h"

#include <QCoroTask>

#include <optional>

namespace kavru::settings {

class MakerApprovalCubit final : public Cubit<std::optional<auth::MakerApprovalEntry>> {
public:
    explicit MakerApprovalCubit(auth::MakerApprovalStore& store);

    // Completes once the store has read the own profile again (a failure
    // leaves its value).
    QCoro::Task<> refresh();
    // The approval when the value held belongs to `userId`.
    std::optional<MakerApproval> approvalFor(const QString& userId) const { return store_.approvalFor(userId); }

private:
    void onClose() override { heard_.cancel(); }

    auth::MakerApprovalStore& store_;
    Subscription heard_;
};

}  // namespace kavru::settings
