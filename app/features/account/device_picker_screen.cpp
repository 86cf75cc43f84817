#include "features/account/device_picker_screen.h"

#include "base/async/spawn.h"
#include "features/account/account_texts.h"

#include <QVariantMap>

namespace kavru::account {

DevicePickerFacade::DevicePickerFacade(std::unique_ptr<LoginCubit> cubit, DevicePickerArgs args, ThemeController& theme,
                                       AccountNavigator& navigator, QTimeZone zone, QObject* parent)
    : FormFacade(std::move(cubit), theme, navigator, parent),
      args_(std::move(args)),
      zone_(std::move(zone)),
      limit_(args_.limit),
      devices_(oldestFirst(args_.devices)) {}

QString DevicePickerFacade::limitText() const {
    return pick(texts::kLimitBody).arg(limit_);
}

QVariantList DevicePickerFacade::devices() const {
    QVariantList out;
    for (const DeviceRow& device : devices_) {
        out.push_back(QVariantMap{
            {QStringLiteral("id"), static_cast<int>(device.id)},
            {QStringLiteral("title"), platformLabel(device.platform, language())},
            {QStringLiteral("subtitle"), deviceSubtitle(device, language(), zone_)},
            {QStringLiteral("icon"), platformIcon(device.platform)},
        });
    }
    return out;
}

void DevicePickerFacade::choose(int deviceId) {
    if (inflight()) return;
    for (const DeviceRow& device : devices_) {
        if (static_cast<int>(device.id) != deviceId) continue;
        chosen_ = device.id;
        emit stateChanged();
        return;
    }
}

void DevicePickerFacade::signOut() {
    if (!canSignOut()) return;
    spawn(holder().submit(args_.email, args_.password, static_cast<int64_t>(*chosen_)), "device picker sign-in");
}

void DevicePickerFacade::onState(const LoginState& previous, const LoginState& next) {
    if (!newFailure(previous.failure, next.failure)) return;
    const auth::AuthFailure& failure = *next.failure;
    if (!failure.code) {
        emit toast(pick(texts::kCouldNotReach), true);
        return;
    }
    if (failure.hasCode("REVOKE_DEVICE_INVALID") || failure.hasCode("DEVICE_LIMIT_REACHED")) {
        if (failure.details.is_object() && failure.details.contains("active_devices")) {
            if (auto fresh = devicesOf(failure.details["active_devices"])) devices_ = oldestFirst(std::move(*fresh));
        }
        if (const auto limit = failure.detailInt("limit")) limit_ = *limit;
        chosen_.reset();
        notice_ = &texts::kAlreadySignedOut;
    } else {
        notice_ = &texts::kGeneral;
    }
    emit stateChanged();
}

}  // namespace kavru::account
