#include "features/account/login_cubit.h"

#include "base/async/completer.h"

namespace kavru::account {

LoginCubit::LoginCubit(auth::SessionAdmission& admitter, session::AuthSession& session)
    : Cubit(LoginState{}), admitter_(admitter), session_(session) {}

QCoro::Task<> LoginCubit::submit(QString email, QString password, std::optional<int64_t> revokeDeviceId) {
    if (state().inflight || isClosed()) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    emitState(LoginState{.inflight = true});

    std::optional<AuthAdmitResult> admitted;
    std::optional<auth::AuthFailure> failure;
    try {
        auto admitting = admitter_.admitLogin(email.trimmed(), password, revokeDeviceId);
        admitted = co_await std::move(admitting);
    } catch (...) {
        failure = auth::AuthFailure::from(std::current_exception());
    }
    if (!guard.alive()) co_return;
    if (failure) {
        emitState(LoginState{.failure = std::move(failure)});
        co_return;
    }

    emitState(LoginState{.inflight = true, .admit = admitted});
    Completer<bool> started;
    session_.add(session::AdmitSucceeded{admitted->userId, admitted->deviceId, admitted->username, started});
    bool result = false;
    try {
        auto waiting = started.future();
        result = co_await std::move(waiting);
    } catch (...) {
        result = false;
    }
    // The screen may have closed long before the session started.
    if (!guard.alive() || isClosed()) co_return;
    if (!result) emitState(LoginState{.admit = admitted});
}

}  // namespace kavru::account
