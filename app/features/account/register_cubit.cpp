#include "features/account/register_cubit.h"

#include "core/network/account_api.h"

namespace kavru::account {

RegisterCubit::RegisterCubit(AuthApi& api) : Cubit(RegisterState{}), api_(api) {}

QCoro::Task<> RegisterCubit::submit(QString email, QString password, QString username) {
    if (state().inflight || isClosed()) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    RegisterSuccess sent{email.trimmed(), username.trimmed().toLower(), password};
    emitState(RegisterState{.inflight = true});
    try {
        auto request = api_.registerAccount(sent.email, sent.username, sent.password);
        const RegisterResult answer = co_await std::move(request);
        if (!guard.alive()) co_return;
        sent.expiresInSeconds = answer.expiresInSeconds;
        sent.resendAfterSeconds = answer.resendAfterSeconds;
        emitState(RegisterState{.success = std::move(sent)});
    } catch (...) {
        auto failure = auth::AuthFailure::from(std::current_exception());
        if (!guard.alive()) co_return;
        emitState(RegisterState{.failure = std::move(failure)});
    }
}

}  // namespace kavru::account
