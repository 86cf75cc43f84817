#pragma once

// The sign-in screen ("/auth") as QML sees it: the two fields, why the
// session ended, each refusal in its place, the rate-limit wait, and the
// device-limit picker.

#include "features/account/account_facade.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "features/account/form_facade.h"
#include "base/stream/subscription.h"
#include "core/session/auth_state.h"
#include "features/account/login_cubit.h"
#endif
#include "features/account/auth_countdown.h"
#include "features/account/device_picker_screen.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavru::account {

class SignInFacade final : public FormFacade<LoginCubit> {
    Q_OBJECT
    Q_PROPERTY(QString email READ email NOTIFY stateChanged)
    Q_PROPERTY(QString password READ password NOTIFY stateChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY stateChanged)
    Q_PROPERTY(bool inflight READ inflight NOTIFY stateChanged)
    Q_PROPERTY(bool hasArrival READ hasArrival NOTIFY stateChanged)
    Q_PROPERTY(QString arrivalTitle READ arrivalTitle NOTIFY stateChanged)
    Q_PROPERTY(QString arrivalBody READ arrivalBody NOTIFY stateChanged)
    Q_PROPERTY(bool arrivalWarning READ arrivalWarning NOTIFY stateChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY stateChanged)
    Q_PROPERTY(bool offerCreate READ offerCreate NOTIFY stateChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY stateChanged)
    Q_PROPERTY(bool suspended READ suspended NOTIFY stateChanged)
    Q_PROPERTY(QString suspendedBody READ suspendedBody NOTIFY stateChanged)
    Q_PROPERTY(QString generalLine READ generalLine NOTIFY stateChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY stateChanged)
    Q_PROPERTY(QString waitText READ waitText NOTIFY stateChanged)

public:
    using PickerCubits = std::function<std::unique_ptr<LoginCubit>()>;

    // `prefilledEmail` is the route's text extra; `pickerCubits` makes the
    // picker's own holder each time it opens.
    SignInFacade(std::unique_ptr<LoginCubit> cubit, PickerCubits pickerCubits, session::AuthSession& session,
                 QString prefilledEmail, ThemeController& theme, AccountNavigator& navigator, AccountLinks& links,
                 ThemeToggle& stage, Clock& clock, QObject* parent = nullptr);

    QString email() const { return email_; }
    QString password() const { return password_; }
    bool passwordHidden() const { return passwordHidden_; }
    bool inflight() const { return state().inflight; }
    bool hasArrival() const { return arrivalNote(arrival_, language()).has_value(); }
    QString arrivalTitle() const;
    QString arrivalBody() const;
    bool arrivalWarning() const;
    QString emailError() const { return places().emailError; }
    bool offerCreate() const { return places().offerCreate; }
    QString passwordError() const { return places().passwordError; }
    bool suspended() const { return places().suspended; }
    QString suspendedBody() const { return places().suspendedBody; }
    QString generalLine() const;
    bool waiting() const;
    QString waitText() const;

    Q_INVOKABLE void setEmail(const QString& text);
    Q_INVOKABLE void setPassword(const QString& text);
    Q_INVOKABLE void togglePasswordHidden();
    Q_INVOKABLE void submit();
    // "Create one" (with the typed e-mail) or "Create an account" (without).
    Q_INVOKABLE void createAccount(bool withEmail);
    Q_INVOKABLE void forgotPassword();
    // The picker: a new one for a dialog (owned by this facade until the
    // dialog closes and hands it back), or its page.
    Q_INVOKABLE QObject* makePicker();
    Q_INVOKABLE void releasePicker(QObject* picker);
    Q_INVOKABLE void openPickerPage();
    // The stage's theme toggle.
    Q_INVOKABLE void toggleTheme() { stage_.toggleTheme(); }

    // The picker's arguments from the last device-limit refusal.
    const std::optional<DevicePickerArgs>& pickerArgs() const { return pickerArgs_; }

signals:
    // A sign-in was refused for a full device list: the view opens the picker.
    void deviceLimitReached();
    // The service accepted the credentials (the platform may offer to save them).
    void credentialsAccepted();

private:
    SignInPlaces places() const { return signInPlaces(refusalOf(state().failure), language()); }
    void takeArrival(const session::SignedOut& signedOut);
    void onState(const LoginState& previous, const LoginState& next) override;

    PickerCubits pickerCubits_;
    AccountLinks& links_;
    ThemeToggle& stage_;
    QString email_;
    QString password_;
    bool passwordHidden_ = true;
    std::optional<QString> arrival_;
    std::optional<DevicePickerArgs> pickerArgs_;
    AuthCountdown wait_;
    std::vector<std::unique_ptr<DevicePickerFacade>> pickers_;
    Subscription sessionStates_;
};

}  // namespace kavru::account
