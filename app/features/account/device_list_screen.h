#pragma once

// The device list as QML sees it ("/settings/devices" and the settings
// page's "devices" category).

#include "features/account/account_facade.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "features/account/device_list_cubit.h"
#endif

#include <QTimeZone>
#include <QVariantList>

#include <memory>

namespace kavru::account {

class DeviceListFacade final : public AccountFacade {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString countLine READ countLine NOTIFY stateChanged)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY stateChanged)

public:
    DeviceListFacade(std::unique_ptr<DeviceListCubit> cubit, ThemeController& theme, AccountNavigator& navigator,
                     QTimeZone zone = QTimeZone::systemTimeZone(), QObject* parent = nullptr);
    ~DeviceListFacade() override;

    bool loading() const { return cubit_->state().loading; }
    bool failed() const { return !loading() && (cubit_->state().failed || !cubit_->state().listing); }
    bool busy() const { return cubit_->state().busy(); }
    QString countLine() const;
    // Each device as {id, title, subtitle, icon, current}, in display order.
    QVariantList devices() const;

    Q_INVOKABLE void load() { cubit_->load(); }
    // A tap or the row's verb: asks for the matching confirmation.
    Q_INVOKABLE void deviceAction(int deviceId);
    Q_INVOKABLE void revoke(int deviceId) { cubit_->revoke(static_cast<uint32_t>(deviceId)); }
    Q_INVOKABLE void signOutThisDevice() { cubit_->signOutThisDevice(); }

    DeviceListCubit& cubit() { return *cubit_; }

signals:
    void confirmEraseAndRevoke();
    void confirmRevokeOther(int deviceId, const QString& text);

private:
    std::unique_ptr<DeviceListCubit> cubit_;
    QTimeZone zone_;
    Subscription outcomes_;
};

}  // namespace kavru::account
