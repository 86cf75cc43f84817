/*
 * Opens a settings category by pushing its page on a compact window, or by leaving an ask that
 * take() hands out once.
 */
#include "features/settings/category_asks.h"

namespace kavru::settings {

QString SettingsCategoryAsk::text() const {
    return QStringLiteral("SettingsCategoryAsk(%1, %2)").arg(id, route);
}

void SettingsCategoryAsks::open(const QString& id, const QString& route, bool compactWindow) {
    if (compactWindow) {
        navigator_.push(route);
        return;
    }
    // Set before navigating, so the ask is already waiting when the settings page looks for it.
    pending_.set(SettingsCategoryAsk{id, route});
    navigator_.go(QStringLiteral("/settings"));
}

std::optional<SettingsCategoryAsk> SettingsCategoryAsks::take() {
    std::optional<SettingsCategoryAsk> ask = pending_.value();
    if (ask) pending_.set(std::nullopt);
    return ask;
}

}  // namespace kavru::settings
