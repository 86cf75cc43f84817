#pragma once

// Keeps the theme in step with the preference services: the theme mode
// (follow the system, light, dark; in that order) and the effective
// language. Templates over the observables, so the theme does not depend
// on the settings library; the start-up sequence calls them once.

#include "base/stream/observable.h"
#include "base/stream/subscription.h"
#include "shared/theme/theme_controller.h"

#include <QString>

namespace kavru {

template <class Mode>
Subscription followThemeMode(ThemeController& theme, Observable<Mode>& modes) {
    theme.setMode(static_cast<AppearanceMode>(static_cast<int>(modes.value())));
    return modes.changes().listen(
        [&theme](const Mode& mode) { theme.setMode(static_cast<AppearanceMode>(static_cast<int>(mode))); });
}

inline Subscription followLanguage(ThemeController& theme, Observable<QString>& language) {
    theme.setLanguage(language.value());
    return language.changes().listen([&theme](const QString& code) { theme.setLanguage(code); });
}

}  // namespace kavru
