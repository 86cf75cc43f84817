#include "l10n/view_localizations.h"

#include "core/constants/app_constants.h"
#include "platform/url/url_opener.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kavru;

namespace {

class RecordingOpener : public UrlOpener {
public:
    bool succeeds = true;
    std::vector<QUrl> opened;
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return succeeds;
    }
};

// A view in the engine's tree.
std::unique_ptr<QObject> makeView(QQmlEngine& engine) {
    auto view = std::make_unique<QObject>();
    QQmlEngine::setContextForObject(view.get(), engine.rootContext());
    return view;
}

// What a QML binding on the tree's language reads.
QString boundLanguage(QQmlEngine& engine) {
    QQmlExpression expression(engine.rootContext(), nullptr, QStringLiteral("Qt.uiLanguage"));
    return expression.evaluate().toString();
}

}  // namespace

TEST(ViewLocalizations, TheLoaderSupportsEnglishAndTurkishOnly) {
    struct Case {
        QLocale locale;
        const char* catalogue;  // nullptr when not supported
    };
    const Case cases[] = {
        {QLocale(QLocale::Turkish, QLocale::Cyprus), "tr"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "en"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "en"},
        {QLocale(QLocale::German, QLocale::Germany), nullptr},
        {QLocale(QLocale::Azerbaijani), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(AppLocalizationsLoader::isSupported(c.locale), c.catalogue != nullptr);
        if (c.catalogue) {
            EXPECT_EQ(AppLocalizationsLoader::load(c.locale).localeName(), c.catalogue);
        } else {
            EXPECT_THROW(AppLocalizationsLoader::load(c.locale), UnsupportedLocale);
        }
    }
    static_assert(!AppLocalizationsLoader::shouldReload());
}

TEST(ViewLocalizations, EveryViewTakesTheCatalogueOfItsTree) {
    QQmlEngine engine;
    setViewTreeLocale(engine, QLocale(QLocale::Turkish, QLocale::Cyprus));
    auto view = makeView(engine);
    EXPECT_EQ(AppLocalizations::of(*view).localeName(), "tr");
    EXPECT_EQ(boundLanguage(engine), "tr");

    // A change of language reaches the catalogue and what QML reads at once.
    setViewTreeLocale(engine, QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(AppLocalizations::of(*view).localeName(), "en");
    EXPECT_EQ(boundLanguage(engine), "en");

    // A language without texts never reaches the catalogue: English stands.
    setViewTreeLocale(engine, QLocale(QLocale::Turkish));
    setViewTreeLocale(engine, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(AppLocalizations::of(*view).localeName(), "en");

    // Outside a view tree, or in one without texts, there is no catalogue.
    QObject loose;
    EXPECT_THROW(AppLocalizations::of(loose), std::logic_error);
    QQmlEngine bare;
    auto stray = makeView(bare);
    EXPECT_THROW(AppLocalizations::of(*stray), std::logic_error);
}

TEST(ViewLocalizations, LegalPagesOpenInTheLanguageOfTheView) {
    struct Case {
        QLocale locale;
        LegalPage page;
        const char* path;
    };
    const Case cases[] = {
        {QLocale(QLocale::Turkish, QLocale::Turkey), LegalPage::privacy, "/tr/privacy"},
        {QLocale(QLocale::English, QLocale::UnitedStates), LegalPage::privacy, "/privacy"},
        {QLocale(QLocale::Turkish, QLocale::Cyprus), LegalPage::terms, "/tr/terms"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), LegalPage::support, "/support"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QQmlEngine engine;
        setViewTreeLocale(engine, c.locale);
        auto view = makeView(engine);
        RecordingOpener browser;
        openLegalPage(*view, c.page, browser);
        ASSERT_EQ(browser.opened.size(), 1u);
        EXPECT_EQ(browser.opened[0].scheme(), "https");
        EXPECT_EQ(browser.opened[0].host(), AppConstants::webHost());
        EXPECT_EQ(browser.opened[0].path(), QString::fromLatin1(c.path));
    }
}

TEST(ViewLocalizations, TheSupportLineOpensAMailToTheSupportAddress) {
    for (bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        RecordingOpener mail;
        mail.succeeds = succeeds;
        EXPECT_NO_THROW(openSupportLine(mail));  // a failure to open is ignored
        ASSERT_EQ(mail.opened.size(), 1u);
        EXPECT_EQ(mail.opened[0].scheme(), "mailto");
        EXPECT_EQ(mail.opened[0].path(), AppConstants::supportEmail());
    }
}
