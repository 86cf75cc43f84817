#include "core/session/account_suspension_store.h"
#include "core/session/app_update_store.h"
#include "core/session/session_signals.h"

namespace kavru {

AppUpdate AppUpdateStore::tooOld(const AppUpdate& update) {
    if (!update_.value()) {
        update_.set(update);
    }
    return *update_.value();
}

AccountSuspension AccountSuspensionStore::suspend(const AccountSuspension& suspension) {
    value_.set(suspension);
    return suspension;
}

void AccountSuspensionStore::lift() {
    value_.set(std::nullopt);
}

QCoro::Task<> SessionSignals::dispatchRefreshDenied(std::optional<QString> code) {
    if (!refreshDeniedHandler_) {
        co_return;
    }
    Handler handler = refreshDeniedHandler_;
    co_await handler(std::move(code));
}

}  // namespace kavru
