#pragma once

// The bodies of the appearance, language, media, privacy and about
// categories as QML sees them, one facade per body shown (in the settings
// workspace or on the category's own page). Each tap stores the tapped
// choice, even the current one; the services ignore an unchanged value.

#include "core/settings/language_prefs.h"
#include "core/settings/other_prefs.h"
#include "features/account/account_ports.h"
#include "features/settings/settings_ports.h"

#include <QObject>
#include <QVariantList>

namespace kavru {
class ThemeController;
class UrlOpener;
}  // namespace kavru

namespace kavru::settings {

struct PreferenceServices {
    ThemeModeService& theme;
    LanguageChoiceService& language;
    AutoDownloadPolicyService& media;
    ReadReceiptToggleService& readReceipts;
    UrlOpener& opener;
    LatestReleaseNotes& releaseNotes;
};

class PreferenceBodyFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString category READ category CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QVariantList themeOptions READ themeOptions NOTIFY changed)
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY changed)
    Q_PROPERTY(QVariantList languageOptions READ languageOptions NOTIFY changed)
    Q_PROPERTY(QString languageChoice READ languageChoice NOTIFY changed)
    Q_PROPERTY(QVariantList mediaOptions READ mediaOptions NOTIFY changed)
    Q_PROPERTY(QString autoDownload READ autoDownload NOTIFY changed)
    Q_PROPERTY(bool readReceipts READ readReceipts NOTIFY changed)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(bool hasWhatsNew READ hasWhatsNew CONSTANT)

public:
    // `category`: "appearance", "language", "media", "privacy" or "about".
    // The privacy switch shows the service's value read now and the
    // user's own turns after it.
    PreferenceBodyFacade(QString category, PreferenceServices services, ThemeController& theme,
                         account::AccountNavigator& navigator, QObject* parent = nullptr);

    QString category() const { return category_; }
    QString title() const;
    QVariantList themeOptions() const;
    QString themeMode() const;
    QVariantList languageOptions() const;
    QString languageChoice() const;
    QVariantList mediaOptions() const;
    QString autoDownload() const;
    bool readReceipts() const { return readReceipts_; }
    QString version() const;
    bool hasWhatsNew() const { return hasWhatsNew_; }

    Q_INVOKABLE void chooseTheme(const QString& name);
    Q_INVOKABLE void chooseLanguage(const QString& name);
    Q_INVOKABLE void chooseAutoDownload(const QString& name);
    Q_INVOKABLE void setReadReceipts(bool on);
    // "privacy", "terms" or "support", in the view's language.
    Q_INVOKABLE void openLegal(const QString& page);
    Q_INVOKABLE void showWhatsNew();
    // The open-source licences page ("/settings/licences").
    Q_INVOKABLE void openLicences();
    // The category's own page: back to the list.
    Q_INVOKABLE void back();

signals:
    void changed();

private:
    QString language() const;

    QString category_;
    PreferenceServices services_;
    ThemeController& theme_;
    account::AccountNavigator& navigator_;
    bool readReceipts_;
    bool hasWhatsNew_;
    Subscription themes_;
    Subscription languages_;
    Subscription media_;
};

}  // namespace kavru::settings
