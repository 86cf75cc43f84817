#include "features/account/change_password_cubit.h"

#include "base/async/guarded.h"
#include "core/network/account_api.h"

namespace kavru::account {

ChangePasswordCubit::ChangePasswordCubit(AuthApi& api) : Cubit(ChangePasswordState{}), api_(api) {}

QCoro::Task<> ChangePasswordCubit::submit(QString currentPassword, QString newPassword) {
    if (state().inflight || isClosed()) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    emitState(ChangePasswordState{.inflight = true});
    auto changing = auth::attempt(api_.changePassword(currentPassword, newPassword));
    std::optional<auth::AuthFailure> failure = co_await guarded(guard, std::move(changing));
    const bool done = !failure;
    emitState(ChangePasswordState{.failure = std::move(failure), .done = done});
}

}  // namespace kavru::account
