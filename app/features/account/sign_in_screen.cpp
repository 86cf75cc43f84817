#include "features/account/sign_in_screen.h"

#include "base/async/spawn.h"
#include "features/account/account_texts.h"

#include <QQmlEngine>

#include <algorithm>

namespace kavru::account {

SignInFacade::SignInFacade(std::unique_ptr<LoginCubit> cubit, PickerCubits pickerCubits, session::AuthSession& session,
                           QString prefilledEmail, ThemeController& theme, AccountNavigator& navigator,
                           AccountLinks& links, ThemeToggle& stage, Clock& clock, QObject* parent)
    : FormFacade(std::move(cubit), theme, navigator, parent),
      pickerCubits_(std::move(pickerCubits)),
      links_(links),
      stage_(stage),
      wait_(clock, [this] { emit stateChanged(); }) {
    if (const auto* signedOut = std::get_if<session::SignedOut>(&session.state())) takeArrival(*signedOut);
    if (!prefilledEmail.isEmpty()) email_ = std::move(prefilledEmail);
    sessionStates_ = session.states().listen([this](const session::AuthState& state) {
        const auto* signedOut = std::get_if<session::SignedOut>(&state);
        if (!signedOut || !signedOut->reason) return;
        takeArrival(*signedOut);
        emit stateChanged();
    });
}

void SignInFacade::takeArrival(const session::SignedOut& signedOut) {
    arrival_ = signedOut.reason;
    if (arrival_ == QStringLiteral("SESSION_EXPIRED") && signedOut.ownerEmail && !signedOut.ownerEmail->isEmpty() &&
        email_.isEmpty())
        email_ = *signedOut.ownerEmail;
}

QString SignInFacade::arrivalTitle() const {
    const auto note = arrivalNote(arrival_, language());
    return note ? note->title : QString();
}

QString SignInFacade::arrivalBody() const {
    const auto note = arrivalNote(arrival_, language());
    return note ? note->body : QString();
}

bool SignInFacade::arrivalWarning() const {
    const auto note = arrivalNote(arrival_, language());
    return note && note->warning;
}

QString SignInFacade::generalLine() const {
    return places().generalLine ? pick(texts::kGeneral) : QString();
}

bool SignInFacade::waiting() const {
    return places().wait.has_value() && wait_.remaining() > 0;
}

QString SignInFacade::waitText() const {
    return liveWait(places().wait, wait_.remaining());
}

void SignInFacade::setEmail(const QString& text) {
    if (text == email_) return;
    email_ = text;
    emit stateChanged();
}

void SignInFacade::setPassword(const QString& text) {
    if (text == password_) return;
    password_ = text;
    emit stateChanged();
}

void SignInFacade::togglePasswordHidden() {
    passwordHidden_ = !passwordHidden_;
    emit stateChanged();
}

void SignInFacade::submit() {
    if (inflight()) return;
    spawn(holder().submit(email_, password_), "sign-in");
}

void SignInFacade::createAccount(bool withEmail) {
    if (withEmail)
        navigator().push(QStringLiteral("/auth/register"), email_.trimmed());
    else
        navigator().push(QStringLiteral("/auth/register"));
}

void SignInFacade::forgotPassword() {
    navigator().push(QStringLiteral("/auth/forgot"), email_.trimmed());
}

QObject* SignInFacade::makePicker() {
    if (!pickerArgs_) return nullptr;
    pickers_.push_back(std::make_unique<DevicePickerFacade>(pickerCubits_(), *pickerArgs_, theme(), navigator()));
    QQmlEngine::setObjectOwnership(pickers_.back().get(), QQmlEngine::CppOwnership);
    return pickers_.back().get();
}

void SignInFacade::releasePicker(QObject* picker) {
    const auto it = std::find_if(pickers_.begin(), pickers_.end(),
                                 [picker](const std::unique_ptr<DevicePickerFacade>& p) { return p.get() == picker; });
    if (it == pickers_.end()) return;
    // Its holder and the typed password go with it. The closed dialog's
    // content still reads it until the dialog is gone on the loop's next
    // turn, so it is deleted on the turn after.
    DevicePickerFacade* released = it->release();
    pickers_.erase(it);
    QMetaObject::invokeMethod(
        released, [released] { released->deleteLater(); }, Qt::QueuedConnection);
}

void SignInFacade::openPickerPage() {
    if (pickerArgs_) navigator().push(QStringLiteral("/auth/devices"), *pickerArgs_);
}

void SignInFacade::onState(const LoginState& previous, const LoginState& next) {
    if (next.admit && previous.admit != next.admit) emit credentialsAccepted();
    if (!newFailure(previous.failure, next.failure)) {
        if (!next.failure) wait_.reset();
        return;
    }
    const auth::AuthFailure& failure = *next.failure;
    if (const auto wait = signInPlaces(refusalOf(next.failure), language()).wait) wait_.restart(wait->seconds);
    if (!failure.code) {
        emit toast(pick(texts::kCouldNotConnect), true);
    } else if (failure.hasCode("DEVICE_LIMIT_REACHED")) {
        DevicePickerArgs args{email_.trimmed(), password_, 0, {}};
        if (failure.details.is_object() && failure.details.contains("active_devices"))
            args.devices = devicesOf(failure.details["active_devices"]).value_or(std::vector<DeviceRow>{});
        args.limit = failure.detailInt("limit").value_or(static_cast<int64_t>(args.devices.size()));
        pickerArgs_ = std::move(args);
        emit deviceLimitReached();
    }
}

}  // namespace kavru::account
