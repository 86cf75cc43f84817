#include "features/account/reset_password_screen.h"

#include "base/async/spawn.h"
#include "features/account/account_texts.h"

namespace kavru::account {

ResetPasswordFacade::ResetPasswordFacade(std::unique_ptr<ResetCubit> cubit, ResetArgs args, ThemeController& theme,
                                         AccountNavigator& navigator, Clock& clock, QObject* parent)
    : FormFacade(std::move(cubit), theme, navigator, parent),
      args_(std::move(args)),
      expiry_(clock, [this] { emit stateChanged(); }),
      resend_(clock, [this] { emit stateChanged(); }),
      wait_(clock, [this] { emit stateChanged(); }) {
    expiry_.restart(args_.expiresInSeconds);
    resend_.restart(args_.resendAfterSeconds);
}

QString ResetPasswordFacade::expiryLine() const {
    if (expiry_.remaining() <= 0) return {};
    return account::waitText(WaitLine::of(0, pick(texts::kExpiresIn)), expiry_.remaining());
}

QString ResetPasswordFacade::resendLine() const {
    if (resend_.remaining() <= 0) return {};
    return account::waitText(WaitLine::of(0, pick(texts::kRequestNewCodeIn)), resend_.remaining());
}

QString ResetPasswordFacade::generalLine() const {
    return places().generalLine ? pick(texts::kGeneral) : QString();
}

QString ResetPasswordFacade::waitText() const {
    return liveWait(places().wait, wait_.remaining());
}

void ResetPasswordFacade::setCode(const QString& text) {
    const QString digits = codeDigits(text);
    if (digits == code_) return;
    code_ = digits;
    emit stateChanged();
}

void ResetPasswordFacade::setPassword(const QString& text) {
    if (text == password_) return;
    password_ = text;
    emit stateChanged();
}

void ResetPasswordFacade::togglePasswordHidden() {
    passwordHidden_ = !passwordHidden_;
    emit stateChanged();
}

void ResetPasswordFacade::submit() {
    if (!canSubmit()) return;
    spawn(holder().submit(code_, password_), "password reset");
}

void ResetPasswordFacade::requestNewCode() {
    navigator().replace(QStringLiteral("/auth/forgot"), args_.email);
}

void ResetPasswordFacade::onState(const ResetState& previous, const ResetState& next) {
    if (next.done && !previous.done) {
        emit toast(pick(texts::kPasswordReset), false);
        navigator().go(QStringLiteral("/auth"), args_.email);
        return;
    }
    if (!newFailure(previous.failure, next.failure)) return;
    if (const auto wait = resetPlaces(refusalOf(next.failure), language()).wait) wait_.restart(wait->seconds);
    if (!next.failure->code) emit toast(pick(texts::kCouldNotConnect), true);
}

}  // namespace kavru::account
