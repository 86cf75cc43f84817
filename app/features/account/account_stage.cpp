#include "features/account/account_stage.h"

#include "base/async/spawn.h"
#include "core/settings/language_prefs.h"
#include "shared/theme/theme_controller.h"

namespace kavru::account {

void AccountStage::toggleTheme() {
    const bool toDark = !theme_.dark();
    theme_.setMode(toDark ? AppearanceMode::dark : AppearanceMode::light);
    spawn(modes_.setMode(toDark ? ThemeMode::dark : ThemeMode::light), "theme mode from the stage");
}

}  // namespace kavru::account
