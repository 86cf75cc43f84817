#pragma once

// Sets a new password with the e-mailed reset code.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "features/account/reset_state.h"

#include <QString>

#include <QCoroTask>

namespace kavru {
class AuthApi;
}

namespace kavru::account {

class ResetCubit final : public Cubit<ResetState> {
public:
    // `email` is the address the code was sent to.
    ResetCubit(AuthApi& api, QString email);

    // Ignored while in flight or once destroyed; code and password are sent
    // unchanged. "RESET_CODE_DESTROYED" marks the reset destroyed.
    QCoro::Task<> submit(QString code, QString newPassword);

private:
    AuthApi& api_;
    QString email_;
    Lifetime lifetime_;
};

}  // namespace kavru::account
