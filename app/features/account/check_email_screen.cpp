#include "features/account/check_email_screen.h"

#include "base/async/spawn.h"
#include "features/account/account_texts.h"

namespace kavru::account {

CheckEmailFacade::CheckEmailFacade(std::unique_ptr<VerifyCubit> cubit, RegisterSuccess signup,
                                   session::AuthSession& session, QString sendingAddress, ThemeController& theme,
                                   AccountNavigator& navigator, Clock& clock, QObject* parent)
    : FormFacade(std::move(cubit), theme, navigator, parent),
      signup_(std::move(signup)),
      session_(session),
      sendingAddress_(std::move(sendingAddress)),
      expiry_(clock, [this] { emit stateChanged(); }),
      resend_(clock, [this] { emit stateChanged(); }),
      blocked_(clock, [this] { emit stateChanged(); }) {
    expiry_.restart(state().expiresInSeconds);
    resend_.restart(state().resendAfterSeconds);
}

QString CheckEmailFacade::codeLine() const {
    const CodeLine l = line();
    if (l.kind == CodeLine::Kind::blocked)
        return blocked_.remaining() > 0 ? account::waitText(*l.wait, blocked_.remaining()) : QString();
    return l.text;
}

QString CheckEmailFacade::expiryLine() const {
    if (line().kind != CodeLine::Kind::expiry || expiry_.remaining() <= 0) return {};
    return account::waitText(WaitLine::of(0, pick(texts::kExpiresIn)), expiry_.remaining());
}

QString CheckEmailFacade::mailHint() const {
    return WaitLine::of(0, pick(texts::kMailHint)).before + sendingAddress_ +
           WaitLine::of(0, pick(texts::kMailHint)).after;
}

QString CheckEmailFacade::resendLabel() const {
    if (resend_.remaining() > 0) return account::waitText(WaitLine::of(0, pick(texts::kResendIn)), resend_.remaining());
    return pick(texts::kResendCode);
}

void CheckEmailFacade::setCode(const QString& text) {
    const QString digits = codeDigits(text);
    if (digits != code_) {
        code_ = digits;
        emit stateChanged();
    }
    if (code_.size() == 6) verify();
}

void CheckEmailFacade::verify() {
    if (!canVerify() || destroyed()) return;
    spawn(holder().submit(code_), "code check");
}

void CheckEmailFacade::resend() {
    if (resendInflight() || destroyed()) return;
    spawn(holder().resend(), "new code");
}

void CheckEmailFacade::startOver() {
    navigator().replace(QStringLiteral("/auth/register"),
                        CreateAccountPrefill{signup_.email, signup_.username, signup_.password});
}

void CheckEmailFacade::onState(const VerifyState& previous, const VerifyState& next) {
    if (next.resendGeneration != previous.resendGeneration) {
        expiry_.restart(next.expiresInSeconds);
        resend_.restart(next.resendAfterSeconds);
    }
    if (next.admit && previous.admit != next.admit) {
        session_.add(session::AdmitSucceeded{next.admit->userId, next.admit->deviceId, next.admit->username, {}});
        return;
    }
    if (next.resendGeneration != previous.resendGeneration) {
        emit toast(pick(texts::kNewCodeSent).arg(signup_.email), false);
        return;
    }
    if (!newFailure(previous.failure, next.failure)) return;
    if (const auto l = checkEmailLine(refusalOf(next.failure), language()); l.wait) blocked_.restart(l.wait->seconds);
    if (next.failure->hasCode("VERIFY_CODE_WRONG")) {
        code_.clear();
    } else if (!next.failure->code) {
        emit toast(pick(texts::kCouldNotConnect), true);
    }
}

}  // namespace kavru::account
