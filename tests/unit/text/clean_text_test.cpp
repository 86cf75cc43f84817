#include "core/text/clean_text.h"

#include <gtest/gtest.h>

using namespace kavru;

namespace {

QString repeated(const char* unit, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += QString::fromUtf8(unit);
    return out;
}

}  // namespace

TEST(CleanText, DisplayNameCases) {
    struct Case {
        const char* what;
        QString input;
        bool refused;
        QString text;
    };
    const Case cases[] = {
        {"plain", "Ada", false, "Ada"},
        {"spaces trimmed and collapsed", "   Ada    Love lace  ", false, "Ada Love lace"},
        {"tab refused", "Ada\tLovelace", true, "AdaLovelace"},
        {"line feed refused", "Ada\nLovelace", true, "AdaLovelace"},
        {"carriage return refused", "Ada\r", true, "Ada"},
        {"DEL refused", QString::fromUtf8("Ada\x7f"), true, "Ada"},
        {"C1 control refused", QString("Ada") + QChar(0x85), true, "Ada"},
        {"zero-width space dropped", QString("Ada") + QChar(0x200B) + "L", false, "AdaL"},
        {"soft hyphen and BOM dropped", QString(QChar(0xFEFF)) + "A" + QChar(0x00AD) + "da", false, "Ada"},
        {"bidi controls dropped", QString(QChar(0x202E)) + "Ada" + QChar(0x2066) + QChar(0x2069), false, "Ada"},
        {"no-break and ideographic spaces collapse", QString("Ada") + QChar(0x00A0) + QChar(0x3000) + "L", false,
         "Ada L"},
        {"invisible characters between spaces still collapse", QString("Ada ") + QChar(0x200B) + " L", false, "Ada L"},
        {"32 ASCII accepted", repeated("a", 32), false, repeated("a", 32)},
        {"33 ASCII refused", repeated("a", 33), true, repeated("a", 33)},
        {"32 surrogate-pair emoji accepted", repeated("😀", 32), false, repeated("😀", 32)},
        {"33 surrogate-pair emoji refused", repeated("😀", 33), true, repeated("😀", 33)},
        {"limit counts after cleaning", "  " + repeated("a", 32) + "  " + QChar(0x200B), false, repeated("a", 32)},
        {"empty", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CleanedText cleaned = cleanDisplayName(c.input);
        EXPECT_EQ(cleaned.refused, c.refused);
        EXPECT_EQ(cleaned.text, c.text);
    }
}

TEST(CleanText, BioKeepsLineFeedsButRefusesCarriageReturns) {
    struct Case {
        const char* what;
        QString input;
        bool refused;
        QString text;
    };
    const Case cases[] = {
        {"line feeds kept", "line one\nline two\n\nthree", false, "line one\nline two\n\nthree"},
        {"inner spaces kept", "a   b", false, "a   b"},
        {"ends trimmed, line feeds included", "\n  hello \n", false, "hello"},
        {"carriage return refused", "line one\r\nline two", true, "line one\nline two"},
        {"tab refused", "a\tb", true, "ab"},
        {"190 accepted", repeated("b", 190), false, repeated("b", 190)},
        {"191 refused", repeated("b", 191), true, repeated("b", 191)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CleanedText cleaned = cleanBio(c.input);
        EXPECT_EQ(cleaned.refused, c.refused);
        EXPECT_EQ(cleaned.text, c.text);
    }
}

TEST(CleanText, AskReasonIsOneLineOfAtMostAHundred) {
    EXPECT_EQ(cleanAskReason("  to   read\u00a0channels "), (CleanedText{false, "to read channels"}));
    EXPECT_TRUE(cleanAskReason("two\nlines").refused);
    EXPECT_FALSE(cleanAskReason(repeated("r", 100)).refused);
    EXPECT_TRUE(cleanAskReason(repeated("r", 101)).refused);
}

TEST(CleanText, CountsCodePoints) {
    EXPECT_EQ(codePointCount(QString::fromUtf8("a😀b")), 3);
    // A lone surrogate is one code point of its own.
    EXPECT_EQ(codePointCount(QString(QChar(0xD83D)) + "a"), 2);
    EXPECT_EQ(cleanDisplayName(QString(QChar(0xD83D)) + "a").text, QString(QChar(0xD83D)) + "a");
}
