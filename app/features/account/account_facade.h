#pragma once

// What every account screen's facade shares: the view language (every text
// it words follows it), toasts, and the navigator.

#include "base/state/state_facade.h"
#include "core/auth/auth_failure.h"
#include "features/account/account_ports.h"
#include "features/account/account_rules.h"
#include "l10n/app_localizations.h"

#include <optional>

#include <QString>

namespace kavru {
class ThemeController;
}

namespace kavru::account {

// A form's failure as the placing rules read it.
inline std::optional<Refusal> refusalOf(const std::optional<auth::AuthFailure>& failure) {
    if (!failure) return std::nullopt;
    return Refusal{failure->code, failure->details};
}

// Whether `next` is a failure that `previous` was not: a new refusal to react to.
inline bool newFailure(const std::optional<auth::AuthFailure>& previous, const std::optional<auth::AuthFailure>& next) {
    return next && previous != next;
}

class AccountFacade : public StateFacade {
    Q_OBJECT
    // Whether the back button shows: there is a screen to go back to.
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY canGoBackChanged)
public:
    AccountFacade(ThemeController& theme, AccountNavigator& navigator, QObject* parent = nullptr);

    // The back button: closes the screen.
    Q_INVOKABLE void back() { navigator_.pop(); }
    bool canGoBack() const { return navigator_.canPop(); }

signals:
    void canGoBackChanged();
    // A toast for the view to show; `failure` gives it the failure look.
    void toast(const QString& text, bool failure);

protected:
    // "en" or "tr".
    QString language() const;
    QString pick(const TextPair& text) const { return text.pick(language()); }
    AccountNavigator& navigator() { return navigator_; }
    ThemeController& theme() { return theme_; }

private:
    ThemeController& theme_;
    AccountNavigator& navigator_;
};

}  // namespace kavru::account
