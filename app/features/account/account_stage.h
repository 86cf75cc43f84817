#pragma once

// What the account stage does beside drawing: the theme toggle, which the
// sign-in and create-account screens' facades offer.

#include "features/account/account_ports.h"

namespace kavru {
class ThemeController;
class ThemeModeService;
}  // namespace kavru

namespace kavru::account {

class AccountStage final : public ThemeToggle {
public:
    // `modes` stores the choice.
    AccountStage(ThemeController& theme, ThemeModeService& modes) : theme_(theme), modes_(modes) {}

    // At once, and stored.
    void toggleTheme() override;

private:
    ThemeController& theme_;
    ThemeModeService& modes_;
};

}  // namespace kavru::account
