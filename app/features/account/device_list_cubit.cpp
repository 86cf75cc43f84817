#include "features/account/device_list_cubit.h"

#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "features/account/account_rules.h"

namespace kavru::account {

DeviceListCubit::DeviceListCubit(MyDevices& devices, session::AuthSession& session)
    : Cubit(DeviceListState{true, false, std::nullopt, false, session::isSigningOut(session.state())}),
      devices_(devices),
      session_(session) {
    subscriptions_ += session_.states().listen([this](const session::AuthState& state) {
        DeviceListState next = this->state();
        next.signingOut = session::isSigningOut(state);
        emitState(next);
    });
    load();
}

void DeviceListCubit::load() {
    if (isClosed()) return;
    DeviceListState next = state();
    next.loading = true;
    next.failed = false;
    emitState(next);
    spawn(runLoad(), "device list load");
}

QCoro::Task<> DeviceListCubit::runLoad() {
    const LifetimeGuard alive = lifetime_.guard();
    const uint64_t load = ++loads_;
    std::optional<DeviceListing> listing;
    try {
        auto request = devices_.list();
        listing = co_await std::move(request);
    } catch (const std::exception&) {
        log::info("Account", QStringLiteral("device list failed: %1").arg(log::errorText(std::current_exception())));
    }
    if (!alive || load != loads_) co_return;
    DeviceListState next = state();
    next.loading = false;
    next.failed = !listing;
    if (listing) {
        listing->devices = listOrder(std::move(listing->devices));
        next.listing = std::move(listing);
    }
    emitState(next);
}

void DeviceListCubit::revoke(uint32_t deviceId) {
    if (isClosed() || state().revoking || !state().listing) return;
    for (const DeviceRow& device : state().listing->devices) {
        if (device.id != deviceId || device.isCurrent) continue;
        // A copy: the new state replaces the listing `device` lives in.
        DeviceRow chosen = device;
        DeviceListState next = state();
        next.revoking = true;
        emitState(next);
        spawn(runRevoke(std::move(chosen)), "device revoke");
        return;
    }
}

QCoro::Task<> DeviceListCubit::runRevoke(DeviceRow device) {
    const LifetimeGuard alive = lifetime_.guard();
    bool ok = false;
    try {
        auto request = devices_.revoke(device.id);
        co_await std::move(request);
        ok = true;
    } catch (const std::exception&) {
        log::info("Account", QStringLiteral("device revoke failed: %1").arg(log::errorText(std::current_exception())));
    }
    if (!alive) co_return;
    DeviceListState next = state();
    next.revoking = false;
    emitState(next);
    outcomes_.add(RevokeOutcome{device, ok});
    load();
}

void DeviceListCubit::signOutThisDevice() {
    if (isClosed()) return;
    session_.add(session::SignOutRequested{});
}

void DeviceListCubit::onClose() {
    subscriptions_.cancelAll();
    outcomes_.close();
    lifetime_.end();
}

}  // namespace kavru::account
