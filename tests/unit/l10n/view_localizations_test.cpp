#include "l10n/view_localizations.h"

#include "base/log/log.h"
#include "core/constants/app_constants.h"
#include "platform/url/url_opener.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QTemporaryDir>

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

// The words of the toolkit's standard controls (here the platform's Cancel
// button, which its dialogs and dialog button boxes show) follow the tree's
// language, as C++ and the tree's scripts read them.
TEST(ViewLocalizations, TheToolkitsOwnTextsFollowTheLanguageOfTheTree) {
    QQmlEngine engine;
    const auto cancel = [&engine] {
        QQmlExpression expression(engine.rootContext(), nullptr,
                                  QStringLiteral("qsTranslate(\"QPlatformTheme\", \"Cancel\")"));
        const QString inTheTree = expression.evaluate().toString();
        EXPECT_EQ(inTheTree, QCoreApplication::translate("QPlatformTheme", "Cancel"));
        return inTheTree;
    };
    struct Step {
        QLocale locale;
        const char* words;
    };
    const Step steps[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Cancel"},
        {QLocale(QLocale::Turkish, QLocale::Turkey), "İptal"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "Cancel"},
        {QLocale(QLocale::Turkish, QLocale::Cyprus), "İptal"},
        {QLocale(QLocale::German, QLocale::Germany), "Cancel"},  // English stands in
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.locale.name().toStdString());
        setViewTreeLocale(engine, step.locale);
        EXPECT_EQ(cancel(), QString::fromUtf8(step.words));
    }
}

// Without the toolkit's translations the controls keep their English words;
// nothing fails, and the miss is logged once however often it recurs.
TEST(ViewLocalizations, MissingToolkitTextsLeaveTheControlsInEnglish) {
    QTemporaryDir empty;
    QStringList lines;
    const int window = log::setThrottleWindowMs(0);
    const log::Sink previous = log::setSink([&](log::Level, const QString& line) { lines << line; });
    EXPECT_FALSE(useToolkitTexts(QStringLiteral("tr"), empty.path()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
    EXPECT_FALSE(useToolkitTexts(QStringLiteral("en"), empty.path()));
    EXPECT_FALSE(useToolkitTexts(QStringLiteral("tr"), empty.path()));
    log::setSink(previous);
    log::setThrottleWindowMs(window);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains("qtbase_tr")) << lines[0].toStdString();

    // The installed folder still serves, and English removes its texts again.
    const QString installed = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    EXPECT_TRUE(useToolkitTexts(QStringLiteral("tr"), installed));
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
    EXPECT_TRUE(useToolkitTexts(QStringLiteral("en"), installed));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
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
