#pragma once

// What the account stage does beside drawing: the theme toggle. QML sees
// the one instance as the singleton "AccountStage".

#include <QObject>

namespace kavru {
class ThemeController;
class ThemeModeService;
}  // namespace kavru

namespace kavru::account {

class AccountStage final : public QObject {
    Q_OBJECT
public:
    // `modes` stores the choice; without it the change lasts for this run.
    AccountStage(ThemeController& theme, ThemeModeService* modes, QObject* parent = nullptr);

    // Light when the theme in force is dark, dark otherwise: at once, and
    // stored.
    Q_INVOKABLE void toggleTheme();

private:
    ThemeController& theme_;
    ThemeModeService* modes_;
};

}  // namespace kavru::account
