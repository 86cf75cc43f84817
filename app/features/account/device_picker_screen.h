#pragma once

// The device-limit picker as QML sees it: a dialog over the sign-in screen,
// or the page "/auth/devices" on a compact window. It repeats the refused
// sign-in asking the service to sign the chosen device out.

#include "features/account/account_facade.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "features/account/form_facade.h"
#include "features/account/login_cubit.h"
#endif

#include <QTimeZone>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace kavru::account {

class DevicePickerFacade final : public FormFacade<LoginCubit> {
    Q_OBJECT
    Q_PROPERTY(QString limitText READ limitText NOTIFY stateChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY stateChanged)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY stateChanged)
    Q_PROPERTY(int chosen READ chosen NOTIFY stateChanged)
    Q_PROPERTY(bool inflight READ inflight NOTIFY stateChanged)
    Q_PROPERTY(bool canSignOut READ canSignOut NOTIFY stateChanged)

public:
    DevicePickerFacade(std::unique_ptr<LoginCubit> cubit, DevicePickerArgs args, ThemeController& theme,
                       AccountNavigator& navigator, QTimeZone zone = QTimeZone::systemTimeZone(),
                       QObject* parent = nullptr);

    QString limitText() const;
    QString notice() const { return notice_ ? pick(*notice_) : QString(); }
    // Each device as {id, title, subtitle, icon}, oldest first.
    QVariantList devices() const;
    // The chosen device's id, -1 for none.
    int chosen() const { return chosen_ ? static_cast<int>(*chosen_) : -1; }
    bool inflight() const { return state().inflight; }
    bool canSignOut() const { return chosen_.has_value() && !inflight(); }

    Q_INVOKABLE void choose(int deviceId);
    // Signs in again, signing the chosen device out; nothing without a choice.
    Q_INVOKABLE void signOut();

    int64_t limit() const { return limit_; }

private:
    void onState(const LoginState& previous, const LoginState& next) override;

    DevicePickerArgs args_;
    QTimeZone zone_;
    int64_t limit_ = 0;
    std::vector<DeviceRow> devices_;
    std::optional<uint32_t> chosen_;
    const TextPair* notice_ = nullptr;
};

}  // namespace kavru::account
