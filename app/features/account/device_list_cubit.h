#pragma once

// The device list's holder: loads the account's devices, signs another
// device out at the service (one at a time, reloading after every attempt),
// and asks the session controller to sign this device out.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "core/session/auth_state.h"
#include "features/account/account_ports.h"
#include "features/account/device_list_state.h"

namespace kavru::account {

class DeviceListCubit final : public Cubit<DeviceListState> {
public:
    DeviceListCubit(MyDevices& devices, session::AuthSession& session);

    // Loads again (the first load starts with the holder).
    void load();
    // Signs another device out; ignored while one runs or for an unknown id.
    void revoke(uint32_t deviceId);
    // Signs this device out through the session controller.
    void signOutThisDevice();

    // Every finished revoke, for its toast.
    Stream<RevokeOutcome>& outcomes() { return outcomes_; }

private:
    void onClose() override;
    QCoro::Task<> runLoad();
    QCoro::Task<> runRevoke(DeviceRow device);

    MyDevices& devices_;
    session::AuthSession& session_;
    Stream<RevokeOutcome> outcomes_;
    uint64_t loads_ = 0;
    SubscriptionBag subscriptions_;
    Lifetime lifetime_;
};

}  // namespace kavru::account
