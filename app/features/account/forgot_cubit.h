#pragma once

// Asks for a password-reset code.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "features/account/forgot_state.h"

#include <QString>

#include <QCoroTask>

namespace kavru {
class AuthApi;
}

namespace kavru::account {

class ForgotCubit final : public Cubit<ForgotState> {
public:
    explicit ForgotCubit(AuthApi& api);

    // Ignored while in flight; the e-mail is sent trimmed.
    QCoro::Task<> submit(QString email);

private:
    AuthApi& api_;
    Lifetime lifetime_;
};

}  // namespace kavru::account
