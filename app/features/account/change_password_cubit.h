#pragma once

// Changes the password while signed in.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "features/account/change_password_state.h"

#include <QString>

#include <QCoroTask>

namespace kavru {
class AuthApi;
}

namespace kavru::account {

class ChangePasswordCubit final : public Cubit<ChangePasswordState> {
public:
    explicit ChangePasswordCubit(AuthApi& api);

    // Ignored while in flight. Every request is reported by its own outcome:
    // `done` and the failure are cleared when it starts.
    QCoro::Task<> submit(QString currentPassword, QString newPassword);

private:
    AuthApi& api_;
    Lifetime lifetime_;
};

}  // namespace kavru::account
