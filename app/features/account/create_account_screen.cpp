#include "features/account/create_account_screen.h"

#include "base/async/spawn.h"
#include "features/account/account_texts.h"

namespace kavru::account {

CreateAccountFacade::CreateAccountFacade(std::unique_ptr<RegisterCubit> cubit, CreateAccountPrefill prefill,
                                         ThemeController& theme, AccountNavigator& navigator, AccountLinks& links,
                                         ThemeToggle& stage, Clock& clock, QObject* parent)
    : FormFacade(std::move(cubit), theme, navigator, parent),
      links_(links),
      stage_(stage),
      input_{std::move(prefill.email), lowercaseNoSpace(prefill.username), std::move(prefill.password), false},
      wait_(clock, [this] { emit stateChanged(); }),
      pending_(clock, [this] { emit stateChanged(); }) {}

QString CreateAccountFacade::usernameHint() const {
    return liveWait(places().usernameHint, pending_.remaining());
}

QString CreateAccountFacade::generalLine() const {
    return places().generalLine ? pick(texts::kGeneral) : QString();
}

QString CreateAccountFacade::waitText() const {
    return liveWait(places().wait, wait_.remaining());
}

QString CreateAccountFacade::termsMarkup() const {
    static const char* kLinks[] = {"terms", "privacy"};
    QString out;
    for (const TextRun& run :
         linkRuns(pick(texts::kTermsSentence), {pick(texts::kTermsPhrase), pick(texts::kPrivacyPhrase)})) {
        if (run.link < 0)
            out += run.text.toHtmlEscaped();
        else
            out += QStringLiteral("<a href=\"%1\"><u>%2</u></a>")
                       .arg(QLatin1String(kLinks[run.link]), run.text.toHtmlEscaped());
    }
    return out;
}

void CreateAccountFacade::setEmail(const QString& text) {
    if (text == input_.email) return;
    input_.email = text;
    emit stateChanged();
}

QString CreateAccountFacade::setUsername(const QString& text) {
    const QString kept = lowercaseNoSpace(text);
    if (kept != input_.username) {
        input_.username = kept;
        emit stateChanged();
    }
    return kept;
}

void CreateAccountFacade::setPassword(const QString& text) {
    if (text == input_.password) return;
    input_.password = text;
    emit stateChanged();
}

void CreateAccountFacade::togglePasswordHidden() {
    passwordHidden_ = !passwordHidden_;
    emit stateChanged();
}

void CreateAccountFacade::submit() {
    if (inflight()) return;
    if (!checksPass()) {
        if (!input_.showErrors) {
            input_.showErrors = true;
            emit stateChanged();
        }
        return;
    }
    spawn(holder().submit(input_.email, input_.password, input_.username), "create account");
}

void CreateAccountFacade::signIn() {
    navigator().push(QStringLiteral("/auth"), input_.email.trimmed());
}

void CreateAccountFacade::onState(const RegisterState& previous, const RegisterState& next) {
    if (next.success && previous.success != next.success) {
        navigator().push(QStringLiteral("/auth/verify"), *next.success);
        return;
    }
    if (!newFailure(previous.failure, next.failure)) return;
    const CreateAccountPlaces placed = createAccountPlaces(refusalOf(next.failure), input_, language());
    if (placed.wait) wait_.restart(placed.wait->seconds);
    if (placed.usernameHint) pending_.restart(placed.usernameHint->seconds);
    if (!next.failure->code) emit toast(pick(texts::kCouldNotConnect), true);
}

}  // namespace kavru::account
