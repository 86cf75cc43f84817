#include "features/account/reset_cubit.h"

#include "base/async/guarded.h"
#include "core/network/account_api.h"

namespace kavru::account {

ResetCubit::ResetCubit(AuthApi& api, QString email) : Cubit(ResetState{}), api_(api), email_(std::move(email)) {}

QCoro::Task<> ResetCubit::submit(QString code, QString newPassword) {
    if (state().inflight || state().destroyed || isClosed()) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    ResetState next = state();
    next.inflight = true;
    next.failure.reset();
    emitState(next);
    auto resetting = auth::attempt(api_.resetPassword(email_, code, newPassword));
    std::optional<auth::AuthFailure> failure = co_await guarded(guard, std::move(resetting));
    next = state();
    next.inflight = false;
    if (!failure) next.done = true;
    // The reset code is gone: no further code can succeed.
    if (failure) next.destroyed = failure->hasCode("RESET_CODE_DESTROYED");
    next.failure = std::move(failure);
    emitState(std::move(next));
}

}  // namespace kavru::account
