// What views reach from QML: the legal pages in the language of their tree
// and the support line, with names checked before anything opens.

#include "l10n/view_links.h"

#include "core/constants/app_constants.h"
#include "l10n/view_localizations.h"
#include "platform/url/url_opener.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kavru;

namespace {

class RecordingLinkOpener : public UrlOpener {
public:
    std::vector<QUrl> opened;
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return false;
    }
};

// Runs `script` in a tree of `language` where `links` and `view` (a view of
// the tree) are in scope, as a view's handler would.
void runInView(ViewLinks& links, const QLocale& locale, const QString& script) {
    QQmlEngine engine;
    setViewTreeLocale(engine, locale);
    QObject view;
    QQmlEngine::setContextForObject(&view, engine.rootContext());
    engine.rootContext()->setContextProperty(QStringLiteral("links"), &links);
    engine.rootContext()->setContextProperty(QStringLiteral("view"), &view);
    QQmlExpression expression(engine.rootContext(), nullptr, script);
    expression.evaluate();
    ASSERT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
}

}  // namespace

TEST(ViewLinks, LegalPagesOpenByNameInTheLanguageOfTheViewsTree) {
    struct Case {
        QLocale locale;
        const char* page;
        const char* path;  // nullptr: nothing opens
    };
    const Case cases[] = {
        {QLocale(QLocale::Turkish, QLocale::Turkey), "privacy", "/tr/privacy"},
        {QLocale(QLocale::Turkish, QLocale::Cyprus), "terms", "/tr/terms"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "support", "/support"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "terms", "/terms"},
        // A language the loader does not support gives the tree English.
        {QLocale(QLocale::German, QLocale::Germany), "privacy", "/privacy"},
        // Only the three pages exist, by their exact names.
        {QLocale(QLocale::English, QLocale::UnitedStates), "Privacy", nullptr},
        {QLocale(QLocale::English, QLocale::UnitedStates), "cookies", nullptr},
        {QLocale(QLocale::English, QLocale::UnitedStates), "", nullptr},
        {QLocale(QLocale::English, QLocale::UnitedStates), "../privacy", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " in " + c.locale.name().toStdString());
        RecordingLinkOpener browser;
        ViewLinks links(browser);
        runInView(links, c.locale, QStringLiteral("links.openLegalPage(view, \"%1\")").arg(QLatin1String(c.page)));
        if (!c.path) {
            EXPECT_TRUE(browser.opened.empty());
            continue;
        }
        ASSERT_EQ(browser.opened.size(), 1u);
        EXPECT_EQ(browser.opened[0].scheme(), "https");
        EXPECT_EQ(browser.opened[0].host(), AppConstants::webHost());
        EXPECT_EQ(browser.opened[0].path(), QString::fromLatin1(c.path));
    }
}

TEST(ViewLinks, AViewOutsideAnyTreeOpensNothing) {
    RecordingLinkOpener browser;
    ViewLinks links(browser);
    QObject loose;
    links.openLegalPage(&loose, QStringLiteral("privacy"));
    links.openLegalPage(nullptr, QStringLiteral("terms"));
    EXPECT_TRUE(browser.opened.empty());
}

TEST(ViewLinks, TheSupportLineReadsAndOpensTheSupportAddress) {
    const QString address = AppConstants::supportEmail();
    struct Case {
        const char* language;
        QString text;
    };
    const Case cases[] = {
        {"en", "To ask about it, write to " + address + "."},
        {"tr", "Sormak için " + address + " adresine yaz."},
        {"de", "To ask about it, write to " + address + "."},
        {"", "To ask about it, write to " + address + "."},
    };
    RecordingLinkOpener mail;
    ViewLinks links(mail);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(links.supportLineText(QString::fromLatin1(c.language)), c.text);
    }
    // The mail program may be missing: the press is answered all the same.
    runInView(links, QLocale(QLocale::Turkish, QLocale::Turkey), QStringLiteral("links.openSupportLine()"));
    ASSERT_EQ(mail.opened.size(), 1u);
    EXPECT_EQ(mail.opened[0].scheme(), "mailto");
    EXPECT_EQ(mail.opened[0].path(), address);
}
