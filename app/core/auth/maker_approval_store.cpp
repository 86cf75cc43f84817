#include "core/auth/maker_approval_store.h"

#include "base/async/guarded.h"
#include "base/log/error_text.h"
#include "base/log/log.h"

namespace kavru::auth {

QCoro::Task<> MakerApprovalStore::refresh() {
    const LifetimeGuard guard = lifetime_.guard();
    try {
        auto reading = users_.getMe();
        const UserProfile me = co_await guarded(guard, std::move(reading));
        value_.set(MakerApprovalEntry{me.maker, me.userId});
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        log::debug("auth",
                   QStringLiteral("maker approval not refreshed: %1").arg(log::errorText(std::current_exception())));
    }
}

void MakerApprovalStore::heard(std::optional<MakerApproval> approval) {
    if (!value_.value()) return;
    value_.set(MakerApprovalEntry{std::move(approval), value_.value()->userId});
}

std::optional<MakerApproval> MakerApprovalStore::approvalFor(const QString& userId) const {
    const auto& held = value_.value();
    if (userId.isEmpty() || !held || held->userId != userId) return std::nullopt;
    return held->maker;
}

}  // namespace kavru::auth
