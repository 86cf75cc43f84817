#include "features/account/verify_cubit.h"

#include "base/async/guarded.h"

namespace kavru::account {

namespace {

VerifyState initialOf(const RegisterSuccess& signup) {
    VerifyState state;
    state.expiresInSeconds = signup.expiresInSeconds;
    state.resendAfterSeconds = signup.resendAfterSeconds;
    return state;
}

}  // namespace

VerifyCubit::VerifyCubit(auth::SessionAdmission& admitter, AuthApi& api, RegisterSuccess signup)
    : Cubit(initialOf(signup)), admitter_(admitter), api_(api), signup_(std::move(signup)) {}

QCoro::Task<> VerifyCubit::submit(QString code) {
    if (state().inflight || state().destroyed || isClosed()) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    VerifyState next = state();
    next.inflight = true;
    next.failure.reset();
    emitState(next);
    auto admitting = auth::attempt(admitter_.admitVerify(code, signup_.email));
    auth::Attempt<AuthAdmitResult> admitted = co_await guarded(guard, std::move(admitting));
    next = state();
    next.inflight = false;
    next.admit = std::move(admitted.value);
    if (admitted.failure) {
        // The pending sign-up is gone: no further code can succeed.
        next.destroyed =
            admitted.failure->hasCode("VERIFY_CODE_DESTROYED") || admitted.failure->hasCode("SIGNUP_NOT_FOUND");
        next.failure = std::move(admitted.failure);
    }
    emitState(std::move(next));
}

QCoro::Task<> VerifyCubit::resend() {
    if (state().resendInflight || state().destroyed || isClosed()) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    VerifyState next = state();
    next.resendInflight = true;
    next.failure.reset();
    emitState(next);
    auto registering = auth::attempt(api_.registerAccount(signup_.email, signup_.username, signup_.password));
    const auth::Attempt<RegisterResult> answer = co_await guarded(guard, std::move(registering));
    next = state();
    next.resendInflight = false;
    if (answer.failure) {
        next.failure = answer.failure;
    } else {
        next.expiresInSeconds = answer.value->expiresInSeconds;
        next.resendAfterSeconds = answer.value->resendAfterSeconds;
        ++next.resendGeneration;
    }
    emitState(std::move(next));
}

}  // namespace kavru::account
