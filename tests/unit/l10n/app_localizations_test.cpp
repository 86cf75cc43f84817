#include "l10n/app_localizations.h"

#include "core/constants/app_constants.h"

#include <gtest/gtest.h>

#include <string>

using namespace kavru;

TEST(AppLocalizations, ChoosesTheCatalogueByLanguageCodeAlone) {
    struct Case {
        const char* locale;
        const char* expected;
    };
    const Case cases[] = {
        {"en", "en"}, {"en_GB", "en"}, {"en-US", "en"}, {"en_US.UTF-8", "en"},
        {"tr", "tr"}, {"tr_CY", "tr"}, {"tr-TR", "tr"}, {"tr_TR.UTF-8", "tr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(lookupAppLocalizations(QString::fromLatin1(c.locale)).localeName(), c.expected);
        EXPECT_EQ(lookupAppLocalizations(QLocale(QString::fromLatin1(c.locale))).localeName(), c.expected);
        EXPECT_TRUE(AppLocalizations::isSupported(QString::fromLatin1(c.locale)));
    }
    EXPECT_NE(dynamic_cast<const AppLocalizationsTr*>(&lookupAppLocalizations(u"tr_CY")), nullptr);
    EXPECT_NE(dynamic_cast<const AppLocalizationsEn*>(&lookupAppLocalizations(u"en_GB")), nullptr);
}

TEST(AppLocalizations, OtherLanguagesAreAnErrorNamingTheLocale) {
    for (const char* locale : {"de", "de_DE", "az", "", "C", "EN", "english"}) {
        SCOPED_TRACE(locale);
        EXPECT_FALSE(AppLocalizations::isSupported(QString::fromLatin1(locale)));
        try {
            lookupAppLocalizations(QString::fromLatin1(locale));
            ADD_FAILURE() << "no error";
        } catch (const UnsupportedLocale& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + std::string(locale) + "\""), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(lookupAppLocalizations(QLocale(QLocale::German, QLocale::Germany)), UnsupportedLocale);
    EXPECT_EQ(AppLocalizations::supportedLocales(), (QStringList{"en", "tr"}));
}

TEST(AppLocalizations, PluralRuleTakesTheSingularOnlyForExactlyOne) {
    const PluralForms withSingular{"1 file", "%1 files"};
    const PluralForms withoutSingular{nullptr, "%1 dosya"};
    struct Case {
        std::int64_t count;
        const char* withSingular;
        const char* withoutSingular;
    };
    const Case cases[] = {
        {0, "0 files", "0 dosya"},
        {1, "1 file", "1 dosya"},
        {2, "2 files", "2 dosya"},
        {-1, "-1 files", "-1 dosya"},
        {1234567, "1234567 files", "1234567 dosya"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(withSingular.forCount(c.count), QString::fromUtf8(c.withSingular));
        EXPECT_EQ(withoutSingular.forCount(c.count), QString::fromUtf8(c.withoutSingular));
    }
}

TEST(AppLocalizations, PairsPickByCatalogueOrLocaleName) {
    const TextPair save{"Save", "Kaydet"};
    EXPECT_EQ(save.pick(lookupAppLocalizations(u"en")), "Save");
    EXPECT_EQ(save.pick(lookupAppLocalizations(u"tr")), "Kaydet");
    EXPECT_EQ(save.pick(u"tr_CY"), "Kaydet");
    EXPECT_EQ(save.pick(u"en_GB"), "Save");
    const CountedTextPair unread{{"1 unread", "%1 unread"}, {nullptr, "%1 okunmamış"}};
    EXPECT_EQ(unread.pick(lookupAppLocalizations(u"en"), 1), "1 unread");
    EXPECT_EQ(unread.pick(u"tr", 5), QString::fromUtf8("5 okunmamış"));
}

TEST(SupportLine, NamesTheAddressInBothLanguages) {
    const QString address = QStringLiteral("help@example.org");
    EXPECT_EQ(SupportLine::text(lookupAppLocalizations(u"en"), address), "To ask about it, write to help@example.org.");
    EXPECT_EQ(SupportLine::text(lookupAppLocalizations(u"tr"), address),
              QString::fromUtf8("Sormak için help@example.org adresine yaz."));
    EXPECT_EQ(SupportLine::text(lookupAppLocalizations(u"en")),
              "To ask about it, write to " + AppConstants::supportEmail() + ".");
    EXPECT_EQ(SupportLine::mailto().scheme(), "mailto");
    EXPECT_EQ(SupportLine::mailto().path(), AppConstants::supportEmail());
}

TEST(LegalPages, PathsByPageAndLanguage) {
    struct Case {
        LegalPage page;
        const char* locale;
        const char* path;
    };
    const Case cases[] = {
        {LegalPage::privacy, "tr", "/tr/privacy"}, {LegalPage::privacy, "en", "/privacy"},
        {LegalPage::terms, "tr_CY", "/tr/terms"},  {LegalPage::terms, "en_GB", "/terms"},
        {LegalPage::support, "tr", "/tr/support"}, {LegalPage::support, "de", "/support"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QUrl url = legalPageUri(c.page, QString::fromLatin1(c.locale));
        EXPECT_EQ(url.scheme(), "https");
        EXPECT_EQ(url.host(), AppConstants::webHost());
        EXPECT_EQ(url.path(), QString::fromLatin1(c.path));
        EXPECT_TRUE(url.query().isEmpty());
        EXPECT_EQ(url.port(), -1);
    }
}
