#pragma once

// What views open outside the program: the legal pages in the browser and
// a new mail to the support address. The engines carry it
// (engine_services.h) for the support line's `SupportLineSource`; the opener
// is the program's.

#include <QObject>
#include <QString>

#include <optional>

namespace kavru {

class UrlOpener;
enum class LegalPage;

// "terms", "privacy" or "support"; nothing for any other name.
std::optional<LegalPage> legalPageNamed(const QString& name);

class ViewLinks : public QObject {
    Q_OBJECT

public:
    explicit ViewLinks(UrlOpener& opener, QObject* parent = nullptr);

    // The support line's words in `language` ("en", "tr"; English for any
    // other), with the build's support address.
    Q_INVOKABLE QString supportLineText(const QString& language) const;
    // A new mail to the support address; a failure to open it is ignored.
    Q_INVOKABLE void openSupportLine();
    // The page, in the language of `view`'s tree, in the browser. An unknown
    // page name or a view outside a view tree opens nothing.
    Q_INVOKABLE void openLegalPage(QObject* view, const QString& page);

private:
    UrlOpener& opener_;
};

}  // namespace kavru
