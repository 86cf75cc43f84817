#include "features/account/forgot_cubit.h"

#include "base/async/guarded.h"
#include "core/network/account_api.h"

namespace kavru::account {

ForgotCubit::ForgotCubit(AuthApi& api) : Cubit(ForgotState{}), api_(api) {}

QCoro::Task<> ForgotCubit::submit(QString email) {
    if (state().inflight || isClosed()) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    const QString trimmed = email.trimmed();
    emitState(ForgotState{.inflight = true});
    auto asking = auth::attempt(api_.forgotPassword(trimmed));
    const auth::Attempt<ForgotResult> answer = co_await guarded(guard, std::move(asking));
    if (answer.failure) {
        emitState(ForgotState{.failure = answer.failure});
        co_return;
    }
    emitState(ForgotState{
        .success = ForgotSuccess{trimmed, answer.value->expiresInSeconds, answer.value->resendAfterSeconds}});
}

}  // namespace kavru::account
