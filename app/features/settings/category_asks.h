#pragma once

// How other screens open one settings category, and which category the
// next settings workspace starts at. Both live for the whole process: the
// one asked category waiting for a settings page (a newer ask replaces an
// older one not yet taken), and the category last shown.

#include "base/stream/observable.h"
#include "features/account/account_ports.h"

#include <QString>

#include <optional>

namespace kavru::settings {

struct SettingsCategoryAsk {
    QString id;
    QString route;
    bool operator==(const SettingsCategoryAsk&) const = default;
    // "SettingsCategoryAsk(devices, /settings/devices)".
    QString text() const;
};

class SettingsCategoryAsks final : public account::SettingsCategoryDoor {
public:
    // `navigator` is the router's: it shows "/settings" or pushes a page.
    explicit SettingsCategoryAsks(account::AccountNavigator& navigator) : navigator_(navigator) {}

    // On a wide window the ask waits here for the settings page, which is
    // shown; on a compact one the category's page is pushed at once.
    void open(const QString& id, const QString& route, bool compactWindow) override;

    Observable<std::optional<SettingsCategoryAsk>>& pending() { return pending_; }
    bool hasPending() const { return pending_.value().has_value(); }
    // Takes the waiting ask (nothing stays pending).
    std::optional<SettingsCategoryAsk> take();

    const std::optional<QString>& remembered() const { return remembered_; }
    void remember(const QString& id) { remembered_ = id; }

private:
    account::AccountNavigator& navigator_;
    Observable<std::optional<SettingsCategoryAsk>> pending_;
    std::optional<QString> remembered_;
};

}  // namespace kavru::settings
