#include "features/account/forgot_password_screen.h"

#include "base/async/spawn.h"
#include "features/account/account_texts.h"

namespace kavru::account {

ForgotPasswordFacade::ForgotPasswordFacade(std::unique_ptr<ForgotCubit> cubit, QString email, ThemeController& theme,
                                           AccountNavigator& navigator, Clock& clock, QObject* parent)
    : FormFacade(std::move(cubit), theme, navigator, parent),
      email_(std::move(email)),
      wait_(clock, [this] { emit stateChanged(); }) {}

QString ForgotPasswordFacade::generalLine() const {
    return places().generalLine ? pick(texts::kGeneral) : QString();
}

QString ForgotPasswordFacade::waitText() const {
    return liveWait(places().wait, wait_.remaining());
}

void ForgotPasswordFacade::setEmail(const QString& text) {
    if (text == email_) return;
    email_ = text;
    emit stateChanged();
}

void ForgotPasswordFacade::submit() {
    if (!canSubmit()) return;
    spawn(holder().submit(email_), "reset code");
}

void ForgotPasswordFacade::createAccount() {
    navigator().push(QStringLiteral("/auth/register"), email_.trimmed());
}

void ForgotPasswordFacade::onState(const ForgotState& previous, const ForgotState& next) {
    if (next.success && previous.success != next.success) {
        navigator().replace(
            QStringLiteral("/auth/reset"),
            ResetArgs{next.success->email, next.success->expiresInSeconds, next.success->resendAfterSeconds});
        return;
    }
    if (!newFailure(previous.failure, next.failure)) return;
    if (const auto wait = forgotPlaces(refusalOf(next.failure), language()).wait) wait_.restart(wait->seconds);
    if (!next.failure->code) emit toast(pick(texts::kCouldNotConnect), true);
}

}  // namespace kavru::account
