#include "features/account/device_list_screen.h"

#include "features/account/account_rules.h"
#include "features/account/account_texts.h"

#include <QVariantMap>

namespace kavru::account {

DeviceListFacade::DeviceListFacade(std::unique_ptr<DeviceListCubit> cubit, ThemeController& theme,
                                   AccountNavigator& navigator, QTimeZone zone, QObject* parent)
    : AccountFacade(theme, navigator, parent), cubit_(std::move(cubit)), zone_(std::move(zone)) {
    follow(*cubit_);
    outcomes_ = cubit_->outcomes().listen([this](const RevokeOutcome& outcome) {
        if (!outcome.ok) {
            emit toast(pick(texts::kRevokeFailed), true);
            return;
        }
        const QString date = formatAddedDate(outcome.device.createdAt, language(), zone_);
        emit toast(pick(texts::kRevoked).arg(platformLabel(outcome.device.platform, language()), date), false);
    });
}

DeviceListFacade::~DeviceListFacade() {
    stopFollowing();
    outcomes_.cancel();
    cubit_->close();
}

QString DeviceListFacade::countLine() const {
    const auto& listing = cubit_->state().listing;
    if (!listing) return {};
    return pick(texts::kDeviceCount).arg(QString::number(listing->devices.size()), QString::number(listing->limit));
}

QVariantList DeviceListFacade::devices() const {
    QVariantList out;
    const auto& listing = cubit_->state().listing;
    if (!listing) return out;
    for (const DeviceRow& device : listing->devices) {
        out.push_back(QVariantMap{
            {QStringLiteral("id"), static_cast<int>(device.id)},
            {QStringLiteral("title"), platformLabel(device.platform, language())},
            {QStringLiteral("subtitle"), deviceSubtitle(device, language(), zone_)},
            {QStringLiteral("icon"), platformIcon(device.platform)},
            {QStringLiteral("current"), device.isCurrent},
        });
    }
    return out;
}

void DeviceListFacade::deviceAction(int deviceId) {
    const DeviceListState& state = cubit_->state();
    if (state.busy() || !state.listing) return;
    for (const DeviceRow& device : state.listing->devices) {
        if (static_cast<int>(device.id) != deviceId) continue;
        if (device.isCurrent) {
            emit confirmEraseAndRevoke();
        } else {
            const QString date = formatAddedDate(device.createdAt, language(), zone_);
            emit confirmRevokeOther(deviceId,
                                    revokeOtherBody(date, platformLabel(device.platform, language()), language()));
        }
        return;
    }
}

}  // namespace kavru::account
