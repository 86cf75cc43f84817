#pragma once

// Signs in (also with a device to free), then hands the admitted session to
// the session controller and waits for it to start the signed-in services.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "core/auth/session_admitter.h"
#include "core/session/auth_state.h"
#include "features/account/login_state.h"

#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace kavru::account {

class LoginCubit final : public Cubit<LoginState> {
public:
    LoginCubit(auth::SessionAdmission& admitter, session::AuthSession& session);

    // Ignored while a request is in flight. The e-mail is sent trimmed, the
    // password as typed; `revokeDeviceId` (above 0) names the device the
    // service signs out to make room. When the session starts the state stays
    // in flight (the signed-in shell replaces the screen); when the start is
    // overtaken the form is usable again, with no failure.
    QCoro::Task<> submit(QString email, QString password, std::optional<int64_t> revokeDeviceId = std::nullopt);

private:
    auth::SessionAdmission& admitter_;
    session::AuthSession& session_;
    Lifetime lifetime_;
};

}  // namespace kavru::account
