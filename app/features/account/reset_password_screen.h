#pragma once

// The reset-password screen ("/auth/reset") as QML sees it.

#include "features/account/account_facade.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "features/account/form_facade.h"
#include "features/account/reset_cubit.h"
#endif
#include "features/account/auth_countdown.h"

#include <memory>

namespace kavru::account {

class ResetPasswordFacade final : public FormFacade<ResetCubit> {
    Q_OBJECT
    Q_PROPERTY(QString email READ email CONSTANT)
    Q_PROPERTY(QString code READ code NOTIFY stateChanged)
    Q_PROPERTY(QString password READ password NOTIFY stateChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY stateChanged)
    Q_PROPERTY(bool inflight READ inflight NOTIFY stateChanged)
    Q_PROPERTY(bool destroyed READ destroyed NOTIFY stateChanged)
    Q_PROPERTY(QString codeError READ codeError NOTIFY stateChanged)
    Q_PROPERTY(bool offerNewCode READ offerNewCode NOTIFY stateChanged)
    Q_PROPERTY(QString expiryLine READ expiryLine NOTIFY stateChanged)
    Q_PROPERTY(QString resendLine READ resendLine NOTIFY stateChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY stateChanged)
    Q_PROPERTY(QString generalLine READ generalLine NOTIFY stateChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY stateChanged)
    Q_PROPERTY(QString waitText READ waitText NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)

public:
    ResetPasswordFacade(std::unique_ptr<ResetCubit> cubit, ResetArgs args, ThemeController& theme,
                        AccountNavigator& navigator, Clock& clock, QObject* parent = nullptr);

    QString email() const { return args_.email; }
    QString code() const { return code_; }
    QString password() const { return password_; }
    bool passwordHidden() const { return passwordHidden_; }
    bool inflight() const { return state().inflight; }
    bool destroyed() const { return state().destroyed; }
    QString codeError() const { return places().codeError; }
    bool offerNewCode() const { return places().offerNewCode; }
    QString expiryLine() const;
    // Empty once the wait is over ("Request a new code" shows instead).
    QString resendLine() const;
    QString passwordError() const { return places().passwordError; }
    QString generalLine() const;
    bool waiting() const { return places().wait.has_value() && wait_.remaining() > 0; }
    QString waitText() const;
    bool canSubmit() const {
        return !inflight() && !destroyed() && !waiting() && code_.size() == 6 && passwordLongEnough(password_);
    }

    Q_INVOKABLE void setCode(const QString& text);
    Q_INVOKABLE void setPassword(const QString& text);
    Q_INVOKABLE void togglePasswordHidden();
    Q_INVOKABLE void submit();
    // Back to the forgot screen, in place of this one, with the e-mail.
    Q_INVOKABLE void requestNewCode();

private:
    ResetPlaces places() const { return resetPlaces(refusalOf(state().failure), language()); }
    void onState(const ResetState& previous, const ResetState& next) override;

    ResetArgs args_;
    QString code_;
    QString password_;
    bool passwordHidden_ = true;
    AuthCountdown expiry_;
    AuthCountdown resend_;
    AuthCountdown wait_;
};

}  // namespace kavru::account
