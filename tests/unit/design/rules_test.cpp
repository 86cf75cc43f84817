/*
 * Checks the pure rules behind avatars, badges, pane headers, identity lines, settings groups and
 * row-action menus. Each rule is a function from plain values to a text, number or list of kinds,
 * so the tests need no window, clock or event loop, and most run a small table of inputs and
 * expected results. Cases share no state and can be reordered or extended freely. Texts outside
 * ASCII are read as UTF-8, since the Turkish cases depend on it.
 */
#include "shared/design/design_rules.h"
#include "shared/design/design_support.h"
#include "shared/design/row_actions_layout.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kavru {
namespace {

// Takes the first letter of the first two words, so a third word is ignored and extra spaces make
// no empty word. Upper-casing follows the language: Turkish turns "ı" into "I" and "i" into "İ",
// English turns both into "I". A flag made of two code points counts as one letter, and a blank
// name gives "?".
TEST(AvatarRulesTest, Initials) {
    struct Case {
        const char* name;
        const char* language;
        const char* letters;
    };
    const Case cases[] = {
        {"", "en", "?"},
        {"   ", "en", "?"},
        {"ada", "en", "A"},
        {"ada lovelace byron", "en", "AL"},
        {"  ada   lovelace ", "en", "AL"},
        {"ışık irmak", "tr", "Iİ"},
        {"ışık irmak", "en", "II"},
        {"\U0001F1F9\U0001F1F7 Team", "en", "\U0001F1F9\U0001F1F7T"},
        {"<b>x</b> y", "en", "<Y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(initialsOf(QString::fromUtf8(c.name), QString::fromLatin1(c.language)), QString::fromUtf8(c.letters))
            << c.name;
    }
}

TEST(AvatarRulesTest, GroundIndexAndRadius) {
    EXPECT_EQ(groundIndexOf(QString()), 0);
    // h = ((0*31 + 'a')*31 + 'b') = 97*31 + 98 = 3105; 3105 mod 5 = 0.
    EXPECT_EQ(groundIndexOf(QStringLiteral("ab")), 0);
    // 97 mod 5 is 2, so this case also shows that the index is not stuck at the first ground.
    EXPECT_EQ(groundIndexOf(QStringLiteral("a")), 97 % 5);
    // Hashing 200 letters with a factor of 31 far outgrows a machine integer unless it wraps or is
    // reduced. The index must still land in 0 to 4, never negative, and be the same on each call.
    const QString longName(200, QChar(u'z'));
    const int index = groundIndexOf(longName);
    EXPECT_GE(index, 0);
    EXPECT_LT(index, 5);
    EXPECT_EQ(groundIndexOf(longName), index);
    // The radii agree with a fifth of the size, rounded: 32 / 5 = 6.4 gives 6 and 16 / 5 = 3.2
    // gives 3.
    EXPECT_EQ(squircleRadius(40), 8);
    EXPECT_EQ(squircleRadius(32), 6);
    EXPECT_EQ(squircleRadius(16), 3);
    EXPECT_EQ(squircleRadius(12.5), 3);  // 2.5 rounds away from zero
}

// The shown text is capped above 99, while the spoken label keeps the exact count: 1234 is shown
// as "99+" but read as "1234 unread".
TEST(BadgeRulesTest, TextAndSpokenLabel) {
    struct Case {
        long long count;
        const char* shown;
        const char* spokenEn;
        const char* spokenTr;
    };
    const Case cases[] = {
        {0, "0", "0 unread", "0 okunmamış"},
        {99, "99", "99 unread", "99 okunmamış"},
        {100, "99+", "100 unread", "100 okunmamış"},
        {1234, "99+", "1234 unread", "1234 okunmamış"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(countBadgeText(c.count), QString::fromUtf8(c.shown));
        EXPECT_EQ(countBadgeSpoken(c.count, QStringLiteral("en")), QString::fromUtf8(c.spokenEn));
        EXPECT_EQ(countBadgeSpoken(c.count, QStringLiteral("tr")), QString::fromUtf8(c.spokenTr));
    }
    // A count of zero adds nothing to the spoken name, unlike the badge's own label, which says "0
    // unread".
    EXPECT_EQ(destinationSpoken(QStringLiteral("Friends"), 0), QStringLiteral("Friends"));
    EXPECT_EQ(destinationSpoken(QStringLiteral("Friends"), 3), QStringLiteral("Friends, 3 unread"));
}

// Compact wins over the other flags and stays at 48. Otherwise the header is 56, and a large
// title, a subtitle or reserved room for one raises it to 64.
TEST(HeaderRulesTest, Heights) {
    struct Case {
        bool compact, large, subtitle, reserve;
        int height;
    };
    const Case cases[] = {
        {true, false, false, false, 48},  {true, false, true, false, 48},  {true, true, true, true, 48},
        {false, false, false, false, 56}, {false, false, true, false, 64}, {false, false, false, true, 64},
        {false, true, false, false, 64},
    };
    for (const Case& c : cases) EXPECT_EQ(paneHeaderHeight(c.compact, c.large, c.subtitle, c.reserve), c.height);
    EXPECT_EQ(paneHeaderTitleStyle(true, false), QStringLiteral("body"));
    EXPECT_EQ(paneHeaderTitleStyle(true, true), QStringLiteral("heading"));
    EXPECT_EQ(paneHeaderTitleStyle(false, false), QStringLiteral("heading"));
    EXPECT_EQ(paneHeaderTitleStyle(false, true), QStringLiteral("headline"));
    // "body" and "headline" at 500, "heading" at its own weight.
    EXPECT_EQ(paneHeaderTitleWeight(true, false), 500);
    EXPECT_EQ(paneHeaderTitleWeight(false, true), 500);
    // Zero means no override: the title keeps the weight of its text style.
    EXPECT_EQ(paneHeaderTitleWeight(true, true), 0);
    EXPECT_EQ(paneHeaderTitleWeight(false, false), 0);
}

// The handle is left out when it would repeat the shown name, when the username is blank and when
// the account is deleted. The username is trimmed before the comparison, so " ada " still equals
// "ada".
TEST(IdentityRulesTest, HandleLineAndConfirmation) {
    struct Handle {
        const char* username;
        const char* shown;
        bool deleted;
        const char* handle;
    };
    const Handle handles[] = {
        {"ada", "Ada Lovelace", false, "@ada"},
        {"  ada ", "Ada Lovelace", false, "@ada"},
        {"ada", "ada", false, ""},  // a user without a display name
        {" ada ", "ada", false, ""},
        {"", "Ada", false, ""},
        {"   ", "Ada", false, ""},
        {"ada", "Deleted account", true, ""},
    };
    for (const Handle& h : handles) {
        SCOPED_TRACE(h.username);
        EXPECT_EQ(identityHandle(QString::fromUtf8(h.username), QString::fromUtf8(h.shown), h.deleted),
                  QString::fromUtf8(h.handle));
    }

    struct Confirm {
        const char* typedName;
        const char* typed;
        bool armed;
    };
    // An empty name asks for no typing and is armed from the start. Otherwise the typed text must
    // equal the name after trimming, with case respected.
    const Confirm confirms[] = {
        {"", "", true},
        {"Design team", "", false},
        {"Design team", "design team", false},
        {"Design team", "  Design team ", true},
        {"Design team", "Design tea", false},
    };
    for (const Confirm& c : confirms) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(confirmArmed(QString::fromUtf8(c.typedName), QString::fromUtf8(c.typed)), c.armed);
    }
}

// Each row is compared with the one before it: a new group name gives a label, leaving a group for
// an ungrouped row gives a gap, and an unchanged state gives nothing.
TEST(SettingsRulesTest, GroupStarts) {
    using K = GroupStart::Kind;
    const std::vector<std::optional<QString>> groups{
        std::nullopt, std::nullopt,         QStringLiteral("Account"), QStringLiteral("Account"),
        std::nullopt, QStringLiteral("App")};
    const auto starts = settingsGroupStarts(groups);
    // An ASSERT because the lines below index into the result; with a shorter list they would read
    // past its end.
    ASSERT_EQ(starts.size(), groups.size());
    EXPECT_EQ(starts[0].kind, K::none);  // first without a group
    EXPECT_EQ(starts[1].kind, K::none);  // consecutive ungrouped
    EXPECT_EQ(starts[2].kind, K::label);
    EXPECT_EQ(starts[2].label, QStringLiteral("Account"));
    EXPECT_EQ(starts[3].kind, K::none);
    EXPECT_EQ(starts[4].kind, K::gap);  // ungrouped after a group
    EXPECT_EQ(starts[5].kind, K::label);
    // A first row that has a group gets its label although no row precedes it.
    EXPECT_EQ(settingsGroupStarts({QStringLiteral("A")})[0].kind, K::label);
}

TEST(RowActionsRulesTest, SeparatorRules) {
    using K = MenuEntry::Kind;
    // Reduces the entries to their kinds, so one comparison covers both the order and the number
    // of separators. In the verb pairs passed below, the first flag marks a destructive verb and
    // the second a separated one.
    auto kinds = [](const std::vector<MenuEntry>& entries) {
        std::vector<K> out;
        for (const auto& e : entries) out.push_back(e.kind);
        return out;
    };
    // A destructive verb after two plain ones gets a separator above it.
    EXPECT_EQ(kinds(menuEntries(false, false, {{false, false}, {false, false}, {true, false}}, false)),
              (std::vector<K>{K::verb, K::verb, K::separator, K::verb}));
    // Two destructive verbs in a row: one separator, before the first.
    EXPECT_EQ(kinds(menuEntries(false, false, {{false, false}, {true, false}, {true, false}}, false)),
              (std::vector<K>{K::verb, K::separator, K::verb, K::verb}));
    // A separated verb puts one after it.
    EXPECT_EQ(kinds(menuEntries(false, false, {{false, true}, {false, false}}, false)),
              (std::vector<K>{K::verb, K::separator, K::verb}));
    // Caption and slot, each followed by a separator when something follows.
    EXPECT_EQ(kinds(menuEntries(true, true, {{false, false}}, true)),
              (std::vector<K>{K::caption, K::separator, K::slot, K::separator, K::verb, K::footer}));
    // The footer does not count as something that follows, so no separator stands between caption
    // and footer.
    EXPECT_EQ(kinds(menuEntries(true, false, {}, true)), (std::vector<K>{K::caption, K::footer}));
    // Nothing stands above a lone destructive verb, so it gets no separator.
    EXPECT_EQ(kinds(menuEntries(false, false, {{true, false}}, false)), (std::vector<K>{K::verb}));
    EXPECT_TRUE(menuEntries(false, false, {}, false).empty());
}

// With no actions the second and third flags decide between a sheet, an empty sheet and nothing.
// With two actions the last two flags decide: true and false give a sheet, the other tested pairs
// a menu.
TEST(RowActionsRulesTest, MenuOrSheet) {
    EXPECT_EQ(rowActionsForm(0, false, false, false, true), RowActionsForm::nothing);
    EXPECT_EQ(rowActionsForm(0, false, true, false, true), RowActionsForm::emptySheet);
    EXPECT_EQ(rowActionsForm(0, true, false, true, false), RowActionsForm::sheet);
    EXPECT_EQ(rowActionsForm(2, false, false, true, false), RowActionsForm::sheet);
    EXPECT_EQ(rowActionsForm(2, false, false, true, true), RowActionsForm::menu);
    EXPECT_EQ(rowActionsForm(2, false, false, false, false), RowActionsForm::menu);
    EXPECT_EQ(noActionsText(QStringLiteral("tr")), QStringLiteral("Kullanılabilir işlem yok"));
    EXPECT_EQ(noActionsText(QStringLiteral("en")), QStringLiteral("No actions available"));
}

}  // namespace
}  // namespace kavru
