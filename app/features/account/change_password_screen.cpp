#include "features/account/change_password_screen.h"

#include "base/async/spawn.h"
#include "features/account/account_texts.h"

namespace kavru::account {

ChangePasswordFacade::ChangePasswordFacade(std::unique_ptr<ChangePasswordCubit> cubit, bool onPage,
                                           ThemeController& theme, AccountNavigator& navigator, Clock& clock,
                                           QObject* parent)
    : FormFacade(std::move(cubit), theme, navigator, parent),
      onPage_(onPage),
      wait_(clock, [this] { emit stateChanged(); }) {}

QString ChangePasswordFacade::waitText() const {
    return liveWait(places().wait, wait_.remaining());
}

void ChangePasswordFacade::setCurrent(const QString& text) {
    if (text == current_) return;
    current_ = text;
    emit stateChanged();
}

void ChangePasswordFacade::setFresh(const QString& text) {
    if (text == fresh_) return;
    fresh_ = text;
    emit stateChanged();
}

void ChangePasswordFacade::toggleCurrentHidden() {
    currentHidden_ = !currentHidden_;
    emit stateChanged();
}

void ChangePasswordFacade::toggleNewHidden() {
    newHidden_ = !newHidden_;
    emit stateChanged();
}

void ChangePasswordFacade::submit() {
    if (!canSubmit()) return;
    spawn(holder().submit(current_, fresh_), "password change");
}

void ChangePasswordFacade::manageDevices() {
    if (onPage_)
        navigator().push(QStringLiteral("/settings/devices"));
    else
        emit manageDevicesRequested();
}

void ChangePasswordFacade::onState(const ChangePasswordState& previous, const ChangePasswordState& next) {
    if (next.done && !previous.done) {
        emit toast(pick(texts::kPasswordChanged), false);
        if (onPage_) {
            navigator().pop();
        } else {
            current_.clear();
            fresh_.clear();
            emit stateChanged();
        }
        return;
    }
    if (!newFailure(previous.failure, next.failure)) return;
    if (const auto wait = changePasswordPlaces(refusalOf(next.failure), language()).wait) wait_.restart(wait->seconds);
    if (!next.failure->code) emit toast(pick(texts::kCouldNotConnect), true);
}

}  // namespace kavru::account
