#include "features/account/account_facade.h"

#include "shared/theme/theme_controller.h"

namespace kavru::account {

AccountFacade::AccountFacade(ThemeController& theme, AccountNavigator& navigator, QObject* parent)
    : StateFacade(parent), theme_(theme), navigator_(navigator) {
    connect(&theme_, &ThemeController::languageChanged, this, &StateFacade::stateChanged);
    navigator_.watchStack(this, [this] { emit canGoBackChanged(); });
}

QString AccountFacade::language() const {
    return theme_.language();
}

}  // namespace kavru::account
