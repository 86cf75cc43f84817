#include "features/account/register_cubit.h"

#include "base/async/guarded.h"
#include "core/network/account_api.h"

namespace kavru::account {

RegisterCubit::RegisterCubit(AuthApi& api) : Cubit(RegisterState{}), api_(api) {}

QCoro::Task<> RegisterCubit::submit(QString email, QString password, QString username) {
    if (state().inflight || isClosed()) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    RegisterSuccess sent{email.trimmed(), username.trimmed().toLower(), password};
    emitState(RegisterState{.inflight = true});
    auto registering = auth::attempt(api_.registerAccount(sent.email, sent.username, sent.password));
    const auth::Attempt<RegisterResult> answer = co_await guarded(guard, std::move(registering));
    if (answer.failure) {
        emitState(RegisterState{.failure = answer.failure});
        co_return;
    }
    sent.expiresInSeconds = answer.value->expiresInSeconds;
    sent.resendAfterSeconds = answer.value->resendAfterSeconds;
    emitState(RegisterState{.success = std::move(sent)});
}

}  // namespace kavru::account
