#pragma once

// The check-email screen ("/auth/verify") as QML sees it: the code, its
// lifetime, a new code, and the view of a sign-up that is gone.

#include "features/account/account_facade.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "features/account/form_facade.h"
#include "core/session/auth_state.h"
#include "features/account/verify_cubit.h"
#endif
#include "features/account/auth_countdown.h"

#include <memory>

namespace kavru::account {

class CheckEmailFacade final : public FormFacade<VerifyCubit> {
    Q_OBJECT
    Q_PROPERTY(QString email READ email CONSTANT)
    Q_PROPERTY(QString code READ code NOTIFY stateChanged)
    Q_PROPERTY(bool inflight READ inflight NOTIFY stateChanged)
    Q_PROPERTY(bool resendInflight READ resendInflight NOTIFY stateChanged)
    Q_PROPERTY(bool destroyed READ destroyed NOTIFY stateChanged)
    Q_PROPERTY(QString destroyedText READ destroyedText NOTIFY stateChanged)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY stateChanged)
    Q_PROPERTY(QString codeLine READ codeLine NOTIFY stateChanged)
    Q_PROPERTY(bool codeLineDanger READ codeLineDanger NOTIFY stateChanged)
    Q_PROPERTY(bool offerNewCode READ offerNewCode NOTIFY stateChanged)
    Q_PROPERTY(QString expiryLine READ expiryLine NOTIFY stateChanged)
    Q_PROPERTY(int resendGeneration READ resendGeneration NOTIFY stateChanged)
    Q_PROPERTY(QString mailHint READ mailHint NOTIFY stateChanged)
    Q_PROPERTY(QString resendLabel READ resendLabel NOTIFY stateChanged)
    Q_PROPERTY(bool canResend READ canResend NOTIFY stateChanged)

public:
    // `sendingAddress` is the deployment's address the codes come from.
    CheckEmailFacade(std::unique_ptr<VerifyCubit> cubit, RegisterSuccess signup, session::AuthSession& session,
                     QString sendingAddress, ThemeController& theme, AccountNavigator& navigator, Clock& clock,
                     QObject* parent = nullptr);

    QString email() const { return signup_.email; }
    QString code() const { return code_; }
    bool inflight() const { return state().inflight; }
    bool resendInflight() const { return state().resendInflight; }
    bool destroyed() const { return state().destroyed; }
    QString destroyedText() const { return signupGoneText(refusalOf(state().failure), language()); }
    bool canVerify() const { return !inflight() && code_.size() == 6; }
    QString codeLine() const;
    bool codeLineDanger() const { return line().kind != CodeLine::Kind::expiry; }
    bool offerNewCode() const { return line().kind == CodeLine::Kind::expired; }
    QString expiryLine() const;
    int resendGeneration() const { return static_cast<int>(state().resendGeneration); }
    QString mailHint() const;
    QString resendLabel() const;
    bool canResend() const { return resend_.remaining() <= 0 && !resendInflight() && !destroyed(); }

    // Keeps the digits (at most 6); the sixth submits.
    Q_INVOKABLE void setCode(const QString& text);
    Q_INVOKABLE void verify();
    Q_INVOKABLE void resend();
    // Back to the create-account screen with the values typed there.
    Q_INVOKABLE void startOver();

private:
    CodeLine line() const { return checkEmailLine(refusalOf(state().failure), language()); }
    void onState(const VerifyState& previous, const VerifyState& next) override;

    RegisterSuccess signup_;
    session::AuthSession& session_;
    QString sendingAddress_;
    QString code_;
    AuthCountdown expiry_;
    AuthCountdown resend_;
    AuthCountdown blocked_;
};

}  // namespace kavru::account
