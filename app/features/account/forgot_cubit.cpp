#include "features/account/forgot_cubit.h"

#include "core/network/account_api.h"

namespace kavru::account {

ForgotCubit::ForgotCubit(AuthApi& api) : Cubit(ForgotState{}), api_(api) {}

QCoro::Task<> ForgotCubit::submit(QString email) {
    if (state().inflight || isClosed()) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    const QString trimmed = email.trimmed();
    emitState(ForgotState{.inflight = true});
    try {
        auto request = api_.forgotPassword(trimmed);
        const ForgotResult answer = co_await std::move(request);
        if (!guard.alive()) co_return;
        emitState(ForgotState{.success = ForgotSuccess{trimmed, answer.expiresInSeconds, answer.resendAfterSeconds}});
    } catch (...) {
        auto failure = auth::AuthFailure::from(std::current_exception());
        if (!guard.alive()) co_return;
        emitState(ForgotState{.failure = std::move(failure)});
    }
}

}  // namespace kavru::account
