#pragma once

// Checks the e-mailed code of a new account, or has a new one sent.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "core/auth/session_admitter.h"
#include "features/account/register_state.h"
#include "features/account/verify_state.h"

#include <QString>

#include <QCoroTask>

namespace kavru::account {

class VerifyCubit final : public Cubit<VerifyState> {
public:
    VerifyCubit(auth::SessionAdmission& admitter, AuthApi& api, RegisterSuccess signup);

    // Ignored while a check runs or once destroyed. "VERIFY_CODE_DESTROYED"
    // and "SIGNUP_NOT_FOUND" mark the verification destroyed.
    QCoro::Task<> submit(QString code);
    // Registers again with the same values; ignored while a resend runs or
    // once destroyed. Success raises `resendGeneration`.
    QCoro::Task<> resend();

private:
    auth::SessionAdmission& admitter_;
    AuthApi& api_;
    RegisterSuccess signup_;
    Lifetime lifetime_;
};

}  // namespace kavru::account
