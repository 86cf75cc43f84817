/*
 * Keeps the position of the open notice, if there is one, and lets it decide what back does.
 */
#include "features/settings/licences_screen.h"

#include "features/account/account_ports.h"

namespace kavru::settings {

LicencesFacade::LicencesFacade(std::vector<LicenceNotice> notices, account::AccountNavigator& navigator,
                               QObject* parent)
    : QObject(parent), notices_(std::move(notices)), navigator_(navigator) {}

QStringList LicencesFacade::names() const {
    QStringList names;
    for (const LicenceNotice& notice : notices_) names << notice.name;
    return names;
}

void LicencesFacade::open(int index) {
    // The negative check precedes the cast to an unsigned type. openName and openText index
    // notices_ unchecked and rely on this test.
    if (index < 0 || static_cast<std::size_t>(index) >= notices_.size()) return;
    open_ = static_cast<std::size_t>(index);
    emit changed();
}

void LicencesFacade::back() {
    if (open_) {
        open_.reset();
        emit changed();
        return;
    }
    navigator_.pop();
}

}  // namespace kavru::settings
