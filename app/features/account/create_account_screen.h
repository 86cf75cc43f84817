#pragma once

// The create-account screen ("/auth/register") as QML sees it: three
// fields with their local checks, each refusal in its place, the waits, and
// the terms line.

#include "features/account/account_facade.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "features/account/form_facade.h"
#include "features/account/register_cubit.h"
#endif
#include "features/account/auth_countdown.h"

#include <memory>

namespace kavru::account {

class CreateAccountFacade final : public FormFacade<RegisterCubit> {
    Q_OBJECT
    Q_PROPERTY(QString email READ email NOTIFY stateChanged)
    Q_PROPERTY(QString username READ username NOTIFY stateChanged)
    Q_PROPERTY(QString password READ password NOTIFY stateChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY stateChanged)
    Q_PROPERTY(bool inflight READ inflight NOTIFY stateChanged)
    Q_PROPERTY(bool mailNotice READ mailNotice NOTIFY stateChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY stateChanged)
    Q_PROPERTY(bool offerSignIn READ offerSignIn NOTIFY stateChanged)
    Q_PROPERTY(QString usernameError READ usernameError NOTIFY stateChanged)
    Q_PROPERTY(QString usernameHint READ usernameHint NOTIFY stateChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY stateChanged)
    Q_PROPERTY(QString generalLine READ generalLine NOTIFY stateChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY stateChanged)
    Q_PROPERTY(QString waitText READ waitText NOTIFY stateChanged)
    Q_PROPERTY(QString termsMarkup READ termsMarkup NOTIFY stateChanged)

public:
    CreateAccountFacade(std::unique_ptr<RegisterCubit> cubit, CreateAccountPrefill prefill, ThemeController& theme,
                        AccountNavigator& navigator, AccountLinks& links, ThemeToggle& stage, Clock& clock,
                        QObject* parent = nullptr);

    QString email() const { return input_.email; }
    QString username() const { return input_.username; }
    QString password() const { return input_.password; }
    bool passwordHidden() const { return passwordHidden_; }
    bool inflight() const { return state().inflight; }
    bool mailNotice() const { return places().mailNotice; }
    QString emailError() const { return places().emailError; }
    bool offerSignIn() const { return places().offerSignIn; }
    QString usernameError() const { return places().usernameError; }
    QString usernameHint() const;
    QString passwordError() const { return places().passwordError; }
    QString generalLine() const;
    bool waiting() const { return places().wait.has_value() && wait_.remaining() > 0; }
    QString waitText() const;
    // The terms line as rich text built from escaped runs; the two links are
    // "terms" and "privacy".
    QString termsMarkup() const;

    Q_INVOKABLE void setEmail(const QString& text);
    // Keeps the name lower-cased without white space, and answers it.
    Q_INVOKABLE QString setUsername(const QString& text);
    Q_INVOKABLE void setPassword(const QString& text);
    Q_INVOKABLE void togglePasswordHidden();
    Q_INVOKABLE bool checksPass() const { return createAccountChecksPass(input_); }
    // Sends when the local checks pass; otherwise shows their errors from now on.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void openLegal(const QString& link) { links_.openLegal(link == QLatin1String("privacy")); }
    // The stage's theme toggle.
    Q_INVOKABLE void toggleTheme() { stage_.toggleTheme(); }

private:
    CreateAccountPlaces places() const { return createAccountPlaces(refusalOf(state().failure), input_, language()); }
    void onState(const RegisterState& previous, const RegisterState& next) override;

    AccountLinks& links_;
    ThemeToggle& stage_;
    CreateAccountInput input_;
    bool passwordHidden_ = true;
    AuthCountdown wait_;
    AuthCountdown pending_;
};

}  // namespace kavru::account
