#include "features/account/verify_cubit.h"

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
    std::optional<AuthAdmitResult> admitted;
    std::optional<auth::AuthFailure> failure;
    try {
        auto admitting = admitter_.admitVerify(code, signup_.email);
        admitted = co_await std::move(admitting);
    } catch (...) {
        failure = auth::AuthFailure::from(std::current_exception());
    }
    if (!guard.alive()) co_return;
    next = state();
    next.inflight = false;
    if (failure) {
        next.destroyed = failure->hasCode("VERIFY_CODE_DESTROYED") || failure->hasCode("SIGNUP_NOT_FOUND");
        next.failure = std::move(failure);
    } else {
        next.admit = std::move(admitted);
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
    std::optional<RegisterResult> answer;
    std::optional<auth::AuthFailure> failure;
    try {
        auto request = api_.registerAccount(signup_.email, signup_.username, signup_.password);
        answer = co_await std::move(request);
    } catch (...) {
        failure = auth::AuthFailure::from(std::current_exception());
    }
    if (!guard.alive()) co_return;
    next = state();
    next.resendInflight = false;
    if (failure) {
        next.failure = std::move(failure);
    } else {
        next.expiresInSeconds = answer->expiresInSeconds;
        next.resendAfterSeconds = answer->resendAfterSeconds;
        ++next.resendGeneration;
    }
    emitState(std::move(next));
}

}  // namespace kavru::account
