#pragma once

// The forgot-password screen ("/auth/forgot") as QML sees it.

#include "features/account/account_facade.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "features/account/form_facade.h"
#include "features/account/forgot_cubit.h"
#endif
#include "features/account/auth_countdown.h"

#include <memory>

namespace kavru::account {

class ForgotPasswordFacade final : public FormFacade<ForgotCubit> {
    Q_OBJECT
    Q_PROPERTY(QString email READ email NOTIFY stateChanged)
    Q_PROPERTY(bool inflight READ inflight NOTIFY stateChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY stateChanged)
    Q_PROPERTY(bool offerCreate READ offerCreate NOTIFY stateChanged)
    Q_PROPERTY(QString generalLine READ generalLine NOTIFY stateChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY stateChanged)
    Q_PROPERTY(QString waitText READ waitText NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)

public:
    ForgotPasswordFacade(std::unique_ptr<ForgotCubit> cubit, QString email, ThemeController& theme,
                         AccountNavigator& navigator, Clock& clock, QObject* parent = nullptr);

    QString email() const { return email_; }
    bool inflight() const { return state().inflight; }
    QString emailError() const { return places().emailError; }
    bool offerCreate() const { return places().offerCreate; }
    QString generalLine() const;
    bool waiting() const { return places().wait.has_value() && wait_.remaining() > 0; }
    QString waitText() const;
    bool canSubmit() const { return !inflight() && !email_.trimmed().isEmpty() && !waiting(); }

    Q_INVOKABLE void setEmail(const QString& text);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void createAccount();

private:
    ForgotPlaces places() const { return forgotPlaces(refusalOf(state().failure), language()); }
    void onState(const ForgotState& previous, const ForgotState& next) override;

    QString email_;
    AuthCountdown wait_;
};

}  // namespace kavru::account
