#pragma once

// Creates an account and has its code e-mailed.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "features/account/register_state.h"

#include <QString>

#include <QCoroTask>

namespace kavru {
class AuthApi;
}

namespace kavru::account {

class RegisterCubit final : public Cubit<RegisterState> {
public:
    explicit RegisterCubit(AuthApi& api);

    // Ignored while in flight. The e-mail is sent trimmed, the user name
    // trimmed and lower-cased, the password as typed.
    QCoro::Task<> submit(QString email, QString password, QString username);

private:
    AuthApi& api_;
    Lifetime lifetime_;
};

}  // namespace kavru::account
