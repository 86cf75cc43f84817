#include "core/text/turkish_case.h"

#include <gtest/gtest.h>

using namespace kavru;

TEST(TurkishCase, UpperForAppliesTheDottedRuleOnlyForTurkishAndAzerbaijani) {
    struct Case {
        const char* text;
        const char* locale;
        const char* expected;
    };
    const Case cases[] = {
        {"istanbul", "tr", "İSTANBUL"},
        {"istanbul", "tr_TR", "İSTANBUL"},
        {"istanbul", "az", "İSTANBUL"},
        {"istanbul", "en", "ISTANBUL"},
        {"istanbul", "de", "ISTANBUL"},
        {"ılık", "tr", "ILIK"},
        {"ılık", "en", "ILIK"},
        {"i ı I İ", "tr", "İ I I İ"},
        {"i ı I İ", "az", "İ I I İ"},
        {"i ı I İ", "en", "I I I İ"},
        {"şçğüö", "tr", "ŞÇĞÜÖ"},
        {"straße", "tr", "STRASSE"},
        {"", "tr", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.locale);
        EXPECT_EQ(upperFor(QString::fromUtf8(c.text), QString::fromLatin1(c.locale)), QString::fromUtf8(c.expected));
    }
}

TEST(TurkishCase, FoldForSearchFoldsEveryIToPlainI) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"I", "i"},
        {"İ", "i"},
        {"i", "i"},
        {"ı", "i"},
        {"İSTANBUL", "istanbul"},
        {"ISTANBUL", "istanbul"},
        {"Işık", "işik"},
        {"i\u0307", "i"},
        {"ŞEKER", "şeker"},
        {"Ada Lovelace", "ada lovelace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(foldForSearch(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected));
    }
    // The query and the candidate meet whatever i the user typed.
    EXPECT_TRUE(foldForSearch(QString::fromUtf8("Işıl")).contains(foldForSearch(QString::fromUtf8("IŞI"))));
}
