#pragma once

// What every account screen's facade shares: the view language (every text
// it words follows it), toasts, and the navigator.

#include "base/state/state_facade.h"
#include "features/account/account_ports.h"
#include "l10n/app_localizations.h"

#include <QString>

namespace kavru {
class ThemeController;
}

namespace kavru::account {

class AccountFacade : public StateFacade {
    Q_OBJECT
public:
    AccountFacade(ThemeController& theme, AccountNavigator& navigator, QObject* parent = nullptr);

    // The back button: closes the screen.
    Q_INVOKABLE void back() { navigator_.pop(); }

signals:
    // A toast for the view to show; `failure` gives it the failure look.
    void toast(const QString& text, bool failure);

protected:
    // "en" or "tr".
    QString language() const;
    QString pick(const TextPair& text) const { return text.pick(language()); }
    AccountNavigator& navigator() { return navigator_; }

private:
    ThemeController& theme_;
    AccountNavigator& navigator_;
};

}  // namespace kavru::account
