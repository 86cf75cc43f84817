#include "core/settings/language_prefs.h"
#include "l10n/app_localizations.h"
#include "settings_test_support.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>

namespace kavru::test {
namespace {

class FakeSystemLanguages final : public SystemLanguages {
public:
    QStringList locales;
    std::function<void()> onChange;

    QStringList preferredLocales() const override { return locales; }
    void watch(std::function<void()> handler) override { onChange = std::move(handler); }
    void change(QStringList next) {
        locales = std::move(next);
        if (onChange) onChange();
    }
};

TEST(ResolveEffectiveLanguage, Table) {
    struct Case {
        const char* name;
        QStringList system;
        std::optional<QString> chosen;
        const char* expected;
    };
    const Case cases[] = {
        {"system: German then Turkish", {"de-DE", "tr-TR"}, std::nullopt, "tr"},
        {"system: German only", {"de-DE"}, std::nullopt, "en"},
        {"system: none listed", {}, std::nullopt, "en"},
        {"system: Turkish in Turkey loses its region", {"tr-TR"}, std::nullopt, "tr"},
        {"system: underscore form", {"tr_TR.UTF-8"}, std::nullopt, "tr"},
        {"system: script and region dropped", {"en-Latn-GB"}, std::nullopt, "en"},
        {"system: English before Turkish", {"en-US", "tr"}, std::nullopt, "en"},
        {"system: capital code is not offered", {"TR"}, std::nullopt, "en"},
        {"chosen English over a Turkish system", {"tr-TR"}, QStringLiteral("en"), "en"},
        {"chosen Turkish over an English system", {"en-US"}, QStringLiteral("tr"), "tr"},
        {"chosen code not offered falls back to the system", {"tr"}, QStringLiteral("de"), "tr"},
        {"chosen code in capitals is not offered", {"de"}, QStringLiteral("TR"), "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolveEffectiveLanguage(c.system, c.chosen), QString::fromLatin1(c.expected));
    }
}

class LanguageTest : public SettingsTest {
protected:
    FakeSystemLanguages system;
    LanguageChoiceService choice{store};
    EffectiveLanguage language{choice, system};
};

TEST_F(LanguageTest, FollowsTheChoiceAndTheSystemWithoutARestart) {
    system.locales = {QStringLiteral("de-DE"), QStringLiteral("tr-TR")};
    run(language.load());
    EXPECT_EQ(language.locale(), QStringLiteral("tr"));
    EXPECT_TRUE(language.localizations().isTurkish());

    std::vector<QString> seen;
    Subscription sub = language.observable().changes().listen([&](const QString& code) { seen.push_back(code); });

    system.change({QStringLiteral("en-GB")});
    EXPECT_EQ(language.locale(), QStringLiteral("en"));

    run(choice.setChoice(LanguageChoice::tr));
    drain();
    EXPECT_EQ(language.locale(), QStringLiteral("tr"));
    EXPECT_EQ(store.get(QStringLiteral("language_choice")), QStringLiteral("tr"));

    system.change({QStringLiteral("de")});  // the choice still governs
    EXPECT_EQ(language.locale(), QStringLiteral("tr"));

    run(choice.setChoice(LanguageChoice::system));
    drain();
    EXPECT_EQ(language.locale(), QStringLiteral("en"));
    EXPECT_FALSE(store.contains(QStringLiteral("language_choice")));
    drain();
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("en"), QStringLiteral("tr"), QStringLiteral("en")}));
    EXPECT_FALSE(language.localizations().isTurkish());
}

TEST_F(LanguageTest, StoredChoiceDecidesAtLoad) {
    store.set(QStringLiteral("language_choice"), QStringLiteral("en"));
    system.locales = {QStringLiteral("tr-TR")};
    run(language.load());
    EXPECT_EQ(language.locale(), QStringLiteral("en"));
}

TEST_F(LanguageTest, LocaleReadBeforeLoadFollowsTheSystem) {
    system.locales = {QStringLiteral("tr")};
    EXPECT_EQ(language.locale(), QStringLiteral("tr"));
}

TEST_F(LanguageTest, ThemeWritesOnlyWhatChanges) {
    ThemeModeService theme(store);
    // Before any load, setMode always writes, even the default.
    run(theme.setMode(ThemeMode::system));
    EXPECT_EQ(store.get(QStringLiteral("theme_mode")), QStringLiteral("system"));
    store.clearCalls();
    run(theme.setMode(ThemeMode::system));
    EXPECT_TRUE(store.mutations().empty());
    run(theme.setMode(ThemeMode::light));
    EXPECT_EQ(store.get(QStringLiteral("theme_mode")), QStringLiteral("light"));

    ThemeModeService loaded(store);
    run(loaded.load());
    store.clearCalls();
    run(loaded.setMode(ThemeMode::light));
    EXPECT_TRUE(store.mutations().empty()) << "the current mode after load writes nothing";
}

TEST_F(LanguageTest, ProgramSystemLanguagesFollowLocaleChangeEvents) {
    std::unique_ptr<SystemLanguages> qt = makeQtSystemLanguages();
    EXPECT_EQ(qt->preferredLocales(), QLocale::system().uiLanguages());
    int changes = 0;
    qt->watch([&] { ++changes; });
    QEvent event(QEvent::LocaleChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace kavru::test
