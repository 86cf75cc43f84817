#pragma once

// The settings page as QML sees it: the categories (the bots row only
// with a maker approval of the signed-in user), the signed-in user for
// the profile card, the signing-out flag, the bodies of the workspace, and
// the asked category it takes after the next frame.

#include "base/stream/subscription.h"
#include "core/session/auth_state.h"
#include "features/account/account_ports.h"
#include "features/settings/category_asks.h"
#include "features/settings/maker_approval_cubit.h"
#include "features/settings/settings_entries.h"
#include "features/settings/settings_ports.h"
#include "features/shell/shell_ports.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <map>
#include <memory>

namespace kavru {
class ThemeController;
}

namespace kavru::settings {

struct SettingsPageServices {
    ThemeController& theme;
    session::AuthSession& session;
    shell::SessionExit& exit;
    ThemeModeService& themeMode;
    LanguageChoiceService& language;
    AutoDownloadPolicyService& media;
    SettingsCategoryAsks& asks;
    CategoryBodies& bodies;
    DeleteAccountForms& deletion;
};

class SettingsPageFacade final : public QObject {
    Q_OBJECT
    // Every category, for the workspace: id, label, icon, route, group
    // (none for About), note (the value text) and key.
    Q_PROPERTY(QVariantList categories READ categories NOTIFY changed)
    // The list's rows: every category but the profile, shown as its card.
    Q_PROPERTY(QVariantList listRows READ listRows NOTIFY changed)
    Q_PROPERTY(QString userId READ userId NOTIFY changed)
    Q_PROPERTY(QString userName READ userName NOTIFY changed)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY changed)
    Q_PROPERTY(int generation READ generation NOTIFY generationChanged)
    Q_PROPERTY(bool askPending READ askPending NOTIFY askChanged)

public:
    // Asks the store for the maker approval at once.
    SettingsPageFacade(SettingsPageServices services, std::unique_ptr<MakerApprovalCubit> approvals,
                       account::AccountNavigator& navigator, QObject* parent = nullptr);
    ~SettingsPageFacade() override;

    QVariantList categories() const { return rowsOf(entries(), true); }
    QVariantList listRows() const { return rowsOf(entries(), false); }
    std::vector<SettingsEntry> entries() const;
    QString userId() const;
    QString userName() const;
    bool signingOut() const { return signingOut_; }
    int generation() const { return generation_; }
    bool askPending() const { return services_.asks.hasPending(); }

    // The category a new workspace starts at ("" for the first).
    Q_INVOKABLE QString rememberedCategory() const { return services_.asks.remembered().value_or(QString()); }
    Q_INVOKABLE void remember(const QString& id) { services_.asks.remember(id); }
    // Takes the asked category, after a frame: the workspace (`split`)
    // remembers it and is made again; the list pushes its page. Nothing
    // when the page is not on screen (the ask waits for the next one).
    Q_INVOKABLE void takeAsked(bool split, bool onScreen);
    // The page shown again after being hidden: the approval is asked again.
    Q_INVOKABLE void shownAgain();
    Q_INVOKABLE bool splitAt(double width) const { return settingsSplitAt(width); }
    Q_INVOKABLE void open(const QString& route) { navigator_.push(route); }
    // Once the user has confirmed the sign-out; nothing while one runs.
    Q_INVOKABLE void signOut();
    // The deletion on a page of its own (a compact window).
    Q_INVOKABLE void deleteAccount() { navigator_.push(QStringLiteral("/settings/delete-account")); }
    // A new deletion facade for the dialog; the dialog's view owns it.
    Q_INVOKABLE QObject* deleteAccountForm();
    // A new body facade for category `id` (null when it has none); the
    // page keeps it until it makes the next one for the same category.
    Q_INVOKABLE QObject* body(const QString& id);

signals:
    void changed();
    void askChanged();
    void generationChanged();

private:
    static QVariantList rowsOf(const std::vector<SettingsEntry>& entries, bool withProfile);

    SettingsPageServices services_;
    std::unique_ptr<MakerApprovalCubit> approvals_;
    account::AccountNavigator& navigator_;
    bool signingOut_;
    int generation_ = 0;
    std::map<QString, std::unique_ptr<QObject>> bodies_;
    SubscriptionBag subscriptions_;
};

}  // namespace kavru::settings
