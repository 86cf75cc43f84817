#pragma once

// The change-password form as QML sees it: on its own screen
// ("/settings/password"), where a success closes it, or inside the settings
// page, where a success empties the fields.

#include "features/account/account_facade.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "features/account/form_facade.h"
#include "features/account/change_password_cubit.h"
#endif
#include "features/account/auth_countdown.h"

#include <memory>

namespace kavru::account {

class ChangePasswordFacade final : public FormFacade<ChangePasswordCubit> {
    Q_OBJECT
    Q_PROPERTY(QString current READ current NOTIFY stateChanged)
    Q_PROPERTY(QString fresh READ fresh NOTIFY stateChanged)
    Q_PROPERTY(bool currentHidden READ currentHidden NOTIFY stateChanged)
    Q_PROPERTY(bool newHidden READ newHidden NOTIFY stateChanged)
    Q_PROPERTY(bool inflight READ inflight NOTIFY stateChanged)
    Q_PROPERTY(QString currentError READ currentError NOTIFY stateChanged)
    Q_PROPERTY(QString newError READ newError NOTIFY stateChanged)
    Q_PROPERTY(QString refusalLine READ refusalLine NOTIFY stateChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY stateChanged)
    Q_PROPERTY(QString waitText READ waitText NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(bool canManageDevices READ canManageDevices CONSTANT)

public:
    // `onPage`: the screen of its own (closes on success, the device link
    // pushes the device list); otherwise the settings page's category.
    ChangePasswordFacade(std::unique_ptr<ChangePasswordCubit> cubit, bool onPage, ThemeController& theme,
                         AccountNavigator& navigator, Clock& clock, QObject* parent = nullptr);

    QString current() const { return current_; }
    QString fresh() const { return fresh_; }
    bool currentHidden() const { return currentHidden_; }
    bool newHidden() const { return newHidden_; }
    bool inflight() const { return state().inflight; }
    QString currentError() const { return places().currentError; }
    QString newError() const { return places().newError; }
    QString refusalLine() const { return places().refusalLine; }
    bool waiting() const { return places().wait.has_value() && wait_.remaining() > 0; }
    QString waitText() const;
    bool canSubmit() const { return !inflight() && !waiting() && !current_.isEmpty() && passwordLongEnough(fresh_); }
    bool canManageDevices() const { return true; }

    Q_INVOKABLE void setCurrent(const QString& text);
    Q_INVOKABLE void setFresh(const QString& text);
    Q_INVOKABLE void toggleCurrentHidden();
    Q_INVOKABLE void toggleNewHidden();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void manageDevices();

signals:
    // Inside the settings page: its "devices" category should show.
    void manageDevicesRequested();

private:
    ChangePasswordPlaces places() const { return changePasswordPlaces(refusalOf(state().failure), language()); }
    void onState(const ChangePasswordState& previous, const ChangePasswordState& next) override;

    bool onPage_;
    QString current_;
    QString fresh_;
    bool currentHidden_ = true;
    bool newHidden_ = true;
    AuthCountdown wait_;
};

}  // namespace kavru::account
