/*
 * Turns the plain strings QML hands over into checked values and passes them, with the program's
 * opener, to the free functions that do the opening. A page name or view that fails the check ends
 * in a logged warning.
 */
#include "l10n/view_links.h"

#include "base/log/log.h"
#include "platform/url/url_opener.h"
#include "l10n/view_localizations.h"

#include <QQmlEngine>

namespace kavru {

std::optional<LegalPage> legalPageNamed(const QString& name) {
    for (LegalPage page : {LegalPage::terms, LegalPage::privacy, LegalPage::support}) {
        if (legalPageName(page) == name) return page;
    }
    return std::nullopt;
}

ViewLinks::ViewLinks(UrlOpener& opener, QObject* parent) : QObject(parent), opener_(opener) {}

QString ViewLinks::supportLineText(const QString& language) const {
    const QString code = AppLocalizations::isSupported(language) ? language : QStringLiteral("en");
    return SupportLine::text(lookupAppLocalizations(code));
}

void ViewLinks::openSupportLine() {
    kavru::openSupportLine(opener_);
}

void ViewLinks::openLegalPage(QObject* view, const QString& page) {
    const std::optional<LegalPage> named = legalPageNamed(page);
    // AppLocalizations::of throws for a view without an engine, so such a view is stopped here.
    // The log keeps at most 32 characters of the name.
    if (!named || !view || !qmlEngine(view)) {
        log::warning("ViewLinks", QStringLiteral("no legal page \"%1\" to open from this view").arg(page.left(32)));
        return;
    }
    kavru::openLegalPage(*view, *named, opener_);
}

}  // namespace kavru
