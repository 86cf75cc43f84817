#pragma once

#include "core/network/account_api.h"
#include "core/network/ws_manager.h"
#include "core/session/account_suspension_store.h"
#include "features/shell/shell_ports.h"

namespace kavru::shell {

// The re-check over the service: when the own profile answers while the
// store still holds a suspension, the suspension is lifted and the socket
// started again.
class ServiceSuspensionCheck final : public SuspensionCheck {
public:
    ServiceSuspensionCheck(AccountSuspensionStore& store, AccountSuspensionApi api, WsManager& socket)
        : store_(store), api_(std::move(api)), socket_(socket) {}

    QCoro::Task<> recheck() override;

private:
    AccountSuspensionStore& store_;
    AccountSuspensionApi api_;
    WsManager& socket_;
};

}  // namespace kavru::shell
