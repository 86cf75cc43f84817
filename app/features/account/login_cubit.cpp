#include "features/account/login_cubit.h"

#include "base/async/completer.h"
#include "base/async/guarded.h"

namespace kavru::account {

LoginCubit::LoginCubit(auth::SessionAdmission& admitter, session::AuthSession& session)
    : Cubit(LoginState{}), admitter_(admitter), session_(session) {}

QCoro::Task<> LoginCubit::submit(QString email, QString password, std::optional<int64_t> revokeDeviceId) {
    if (state().inflight || isClosed()) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    emitState(LoginState{.inflight = true});

    auto admitting = auth::attempt(admitter_.admitLogin(email.trimmed(), password, revokeDeviceId));
    const auth::Attempt<AuthAdmitResult> admitted = co_await guarded(guard, std::move(admitting));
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
        ok = co_await guarded(guard, std::move(waiting));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        ok = false;
    }
    // The screen may have closed long before the session started.
    if (isClosed()) co_return;
    if (!ok) emitState(LoginState{.admit = result});
}

}  // namespace kavru::account
