#include "features/account/login_cubit.h"

#include "base/async/completer.h"

namespace kavru::account {

LoginCubit::LoginCubit(auth::SessionAdmission& admitter, session::AuthSession& session)
    : Cubit(LoginState{}), admitter_(admitter), session_(session) {}

QCoro::Task<> LoginCubit::submit(QString email, QString password, std::optional<int64_t> revokeDeviceId) {
    if (state().inflight || isClosed()) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    emitState(LoginState{.inflight = true});

    auto admitting = auth::attempt(admitter_.admitLogin(email.trimmed(), password, revokeDeviceId));
    const auth::Attempt<AuthAdmitResult> admitted = co_await std::move(admitting);
    if (!guard.alive()) co_return;
    if (admitted.failure) {
        emitState(LoginState{.failure = admitted.failure});
        co_return;
    }

    const AuthAdmitResult& result = *admitted.value;
    emitState(LoginState{.inflight = true, .admit = result});
    Completer<bool> started;
    session_.add(session::AdmitSucceeded{result.userId, result.deviceId, result.username, started});
    bool ok = false;
    try {
        auto waiting = started.future();
        ok = co_await std::move(waiting);
    } catch (...) {
        ok = false;
    }
    // The screen may have closed long before the session started.
    if (!guard.alive() || isClosed()) co_return;
    if (!ok) emitState(LoginState{.admit = result});
}

}  // namespace kavru::account
