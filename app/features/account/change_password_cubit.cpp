#include "features/account/change_password_cubit.h"

#include "core/network/account_api.h"

namespace kavru::account {

ChangePasswordCubit::ChangePasswordCubit(AuthApi& api) : Cubit(ChangePasswordState{}), api_(api) {}

QCoro::Task<> ChangePasswordCubit::submit(QString currentPassword, QString newPassword) {
    if (state().inflight || isClosed()) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    emitState(ChangePasswordState{.inflight = true});
    std::optional<auth::AuthFailure> failure;
    try {
        auto request = api_.changePassword(currentPassword, newPassword);
        co_await std::move(request);
    } catch (...) {
        failure = auth::AuthFailure::from(std::current_exception());
    }
    if (!guard.alive()) co_return;
    const bool done = !failure.has_value();
    emitState(ChangePasswordState{.failure = std::move(failure), .done = done});
}

}  // namespace kavru::account
