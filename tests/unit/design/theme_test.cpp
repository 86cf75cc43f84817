/*
 * Pins the theme's data and its behaviour over time. The first tests compare both palettes and the
 * text styles with full tables written out here, so changing a design value means changing it in
 * two places on purpose. Later tests cover blending between palettes, the controller that picks
 * one from mode, system scheme and motion setting, and the texts that follow its language. Time
 * comes from a manual clock, so a blend can be stopped at an exact moment. The last tests feed the
 * controller from the platform preferences and from observable settings.
 */
#include "base/time/manual_clock.h"
#include "shared/design/design_texts.h"
#include "shared/theme/design_colors.h"
#include "shared/theme/design_palette.h"
#include "shared/theme/design_text.h"
#include "shared/theme/platform_preferences.h"
#include "shared/theme/text_map.h"
#include "shared/theme/theme_controller.h"

#include <QSet>

#include <iterator>
#include <vector>

#include <gtest/gtest.h>

namespace kavru {
namespace {

// Every role of both palettes reaches the views: each single colour under
// its own name as a property (and through role()), the avatar lists and
// the shadows as lists of their palette's length.
TEST(DesignColorsTest, PalettesHoldEveryRole) {
    // The loops below cast 0 to kColorRoleCount - 1 to a role, so the count must reach the last
    // enumerator. A role added after scrim without raising the count would otherwise go untested.
    EXPECT_EQ(static_cast<std::size_t>(ColorRole::scrim) + 1, kColorRoleCount) << "the last role is counted";
    for (const DesignColors* colors : {&DesignColors::light(), &DesignColors::dark()}) {
        // A fresh palette object for each colour set, so a value left over from the light round
        // cannot hide a gap in the dark one.
        DesignPalette palette;
        palette.setColors(*colors);
        QSet<QString> names;
        for (std::size_t i = 0; i < kColorRoleCount; ++i) {
            const auto role = static_cast<ColorRole>(i);
            const QString name = DesignColors::roleName(role);
            SCOPED_TRACE(name.toStdString());
            // Stops here because the name is the key for both lookups below.
            ASSERT_FALSE(name.isEmpty());
            names.insert(name);
            // The temporary byte array lives until the end of the full expression, so the pointer
            // stays valid for the call.
            const QVariant property = palette.property(name.toUtf8().constData());
            ASSERT_TRUE(property.isValid()) << "no property for the role";
            // fromRgba keeps the alpha byte. Building a QColor straight from a QRgb makes it
            // opaque, which would lose translucent roles such as the light hover colour with alpha
            // 0x0D.
            EXPECT_EQ(property.value<QColor>(), QColor::fromRgba(colors->role(role)));
            EXPECT_EQ(palette.role(name), QColor::fromRgba(colors->role(role)));
        }
        // The set drops duplicates, so it is smaller than the count as soon as two roles share a
        // name.
        EXPECT_EQ(static_cast<std::size_t>(names.size()), kColorRoleCount) << "two roles share a name";
        const struct {
            const char* name;
            std::size_t size;
        } lists[] = {
            {"avatarGrounds", colors->avatarGrounds().size()}, {"avatarInks", colors->avatarInks().size()},
            {"shadowLow", colors->shadowLow().size()},         {"shadowMid", colors->shadowMid().size()},
            {"shadowHigh", colors->shadowHigh().size()},
        };
        // 34 single colours and 5 lists make 39 palette roles. A new list has to be added to the
        // table above as well, or this sum no longer matches.
        EXPECT_EQ(kColorRoleCount + std::size(lists), kPaletteRoleCount);
        for (const auto& list : lists) {
            SCOPED_TRACE(list.name);
            // A property that is missing or not a list converts to an empty list, so the size
            // comparison below proves something only if the expected size is not zero.
            EXPECT_GT(list.size, 0u);
            EXPECT_EQ(static_cast<std::size_t>(palette.property(list.name).toList().size()), list.size);
        }
        // Grounds and inks are paired by index, so the lists need equal lengths.
        EXPECT_EQ(colors->avatarGrounds().size(), colors->avatarInks().size()) << "a ground without its ink";
    }
}

// Every value of both palettes, in palette order: a mistyped value fails.
TEST(DesignColorsTest, EveryRoleHoldsItsValueInBothPalettes) {
    struct Role {
        ColorRole role;
        QRgb light;
        QRgb dark;
    };
    // Values are 0xAARRGGBB. The rows follow the order of the enum, which the loop below checks; a
    // new role needs its row at the matching position.
    const Role roles[] = {
        {ColorRole::canvas, 0xFFE4E7F5u, 0xFF262C38u},           {ColorRole::surface, 0xFFF3F5FEu, 0xFF303746u},
        {ColorRole::surfaceRaised, 0xFFF3F5FEu, 0xFF3A4252u},    {ColorRole::hover, 0x0D292B31u, 0xFF303746u},
        {ColorRole::border, 0xFFC9CDDDu, 0xFF48505Fu},           {ColorRole::text, 0xFF292B31u, 0xFFE8ECF2u},
        {ColorRole::textMuted, 0xFF595D6Cu, 0xFFB2BACAu},        {ColorRole::textFaint, 0xFF75798Cu, 0xFF929BACu},
        {ColorRole::accent, 0xFF796CBFu, 0xFF8EA6F2u},           {ColorRole::accentHover, 0xFF5D5294u, 0xFF9FB3F4u},
        {ColorRole::accentSoft, 0xFFDAD7FEu, 0xFF3D4761u},       {ColorRole::onAccent, 0xFFF3F5FEu, 0xFF262C38u},
        {ColorRole::accentText, 0xFF5D5294u, 0xFFCAD7FFu},       {ColorRole::bubbleMine, 0xFFE7E5FEu, 0xFF47526Fu},
        {ColorRole::bubbleMineText, 0xFF292B31u, 0xFFE8ECF2u},   {ColorRole::bubbleTheirs, 0xFFF3F5FEu, 0xFF303746u},
        {ColorRole::bubbleTheirsText, 0xFF292B31u, 0xFFE8ECF2u}, {ColorRole::clear, 0x00000000u, 0x00000000u},
        {ColorRole::success, 0xFF0E7059u, 0xFF4FDDB4u},          {ColorRole::warning, 0xFF975608u, 0xFFF4BE4Eu},
        {ColorRole::warningSoft, 0xFFF7EEE0u, 0xFF534F47u},      {ColorRole::warningText, 0xFF7A4606u, 0xFFF4BE4Eu},
        {ColorRole::danger, 0xFFA84550u, 0xFFDB8E94u},           {ColorRole::dangerSoft, 0xFFF7E3E5u, 0xFF564A57u},
        {ColorRole::dangerText, 0xFFA84550u, 0xFFE8B6B9u},       {ColorRole::mentionGround, 0xFFE7E5FEu, 0xFF4E5B7Du},
        {ColorRole::mentionText, 0xFF5D5294u, 0xFFCAD7FFu},      {ColorRole::tagGround, 0xFFCFD3E5u, 0xFF505868u},
        {ColorRole::tagText, 0xFF3F424Du, 0xFFE8ECF2u},          {ColorRole::badgeGround, 0xFF5D5294u, 0xFF8EA6F2u},
        {ColorRole::badgeText, 0xFFF3F5FEu, 0xFF262C38u},        {ColorRole::initialsGround, 0xFFCFD3E5u, 0xFF505868u},
        {ColorRole::initialsText, 0xFF3F424Du, 0xFFE8ECF2u},     {ColorRole::scrim, 0x80292B31u, 0x80292B31u},
    };
    // Together with the index check in the loop, this proves that each role has exactly one row:
    // the count matches and row i holds role i.
    ASSERT_EQ(std::size(roles), kColorRoleCount);
    const DesignColors& light = DesignColors::light();
    const DesignColors& dark = DesignColors::dark();
    for (std::size_t i = 0; i < std::size(roles); ++i) {
        const Role& r = roles[i];
        SCOPED_TRACE(DesignColors::roleName(r.role).toStdString());
        EXPECT_EQ(static_cast<std::size_t>(r.role), i);
        EXPECT_EQ(light.role(r.role), r.light);
        EXPECT_EQ(dark.role(r.role), r.dark);
    }

    // Compared as whole ordered lists, since position ties a ground to its ink. The second and
    // third light grounds are the same colour but carry different inks, 423A6A and 423E5D.
    const QRgb lightGrounds[] = {0xFFB5ABFCu, 0xFFD2CEFDu, 0xFFD2CEFDu, 0xFFCFD3E5u, 0xFFB2B6CAu};
    const QRgb lightInks[] = {0xFF423A6Au, 0xFF423A6Au, 0xFF423E5Du, 0xFF3F424Du, 0xFF3F424Du};
    const QRgb darkGrounds[] = {0xFF47526Fu, 0xFF4E5B7Du, 0xFF525A6Fu, 0xFF505868u, 0xFF564A57u};
    const QRgb darkInks[] = {0xFFCAD7FFu, 0xFFCAD7FFu, 0xFFCAD7FFu, 0xFFE8ECF2u, 0xFFE8B6B9u};
    EXPECT_EQ(light.avatarGrounds(), std::vector<QRgb>(std::begin(lightGrounds), std::end(lightGrounds)));
    EXPECT_EQ(light.avatarInks(), std::vector<QRgb>(std::begin(lightInks), std::end(lightInks)));
    EXPECT_EQ(dark.avatarGrounds(), std::vector<QRgb>(std::begin(darkGrounds), std::end(darkGrounds)));
    EXPECT_EQ(dark.avatarInks(), std::vector<QRgb>(std::begin(darkInks), std::end(darkInks)));

    using S = std::vector<DesignShadow>;
    // The first value of a shadow is its colour with the alpha in the top byte, and the lists are
    // compared in layer order. The high shadow has one layer in the light palette and two in the
    // dark one, an uneven pair that the blend test relies on.
    EXPECT_EQ(light.shadowLow(), (S{{0x14292B31u, 0, 1, 2, 0}}));
    EXPECT_EQ(light.shadowMid(), (S{{0x1A292B31u, 0, 1, 3, 0}, {0x0F292B31u, 0, 6, 18, 0}}));
    EXPECT_EQ(light.shadowHigh(), (S{{0x26292B31u, 0, 16, 40, 0}}));
    EXPECT_EQ(dark.shadowLow(), (S{{0xFF48505Fu, 0, 0, 0, 1}}));
    EXPECT_EQ(dark.shadowMid(), (S{{0xFF626A7Au, 0, 0, 0, 1}, {0x73000000u, 0, 6, 18, 0}}));
    EXPECT_EQ(dark.shadowHigh(), (S{{0xFF7D8594u, 0, 0, 0, 1}, {0x8C000000u, 0, 16, 40, 0}}));
}

// Every text style: family, size, weight, letter spacing and line box.
TEST(DesignTextTest, EveryStyleHoldsItsMetrics) {
    struct Style {
        TextStyleId id;
        const char* family;
        double size;
        int weight;
        double letterSpacing;
        double lineBox;
    };
    // A line box written as a product shows the style's height factor, as in 24 * 1.25 = 30; a
    // plain number such as 22 is the box itself. Rows follow the order of the enum.
    const Style styles[] = {
        {TextStyleId::display, "Archivo", 40, 600, -0.8, 40 * 1.1},
        {TextStyleId::headline, "Archivo", 30, 600, -0.3, 30 * 1.2},
        {TextStyleId::pageTitle, "Archivo", 24, 600, -0.24, 24 * 1.25},
        {TextStyleId::heading, "Archivo", 20, 500, -0.3, 20 * 1.2},
        {TextStyleId::dialogTitle, "Archivo", 19, 600, -0.19, 25},
        {TextStyleId::subheading, "Archivo", 17, 600, -0.17, 26},
        {TextStyleId::itemTitle, "Archivo", 17, 500, -0.17, 17 * 1.3},
        {TextStyleId::labelStrong, "Archivo", 13, 600, -0.13, 19},
        {TextStyleId::bodyLarge, "Commissioner", 17, 400, 0, 26},
        {TextStyleId::body, "Commissioner", 15, 400, 0, 22},
        {TextStyleId::bodyDense, "Commissioner", 14, 400, 0, 14 * 1.5},
        {TextStyleId::small, "Commissioner", 13, 400, 0, 19},
        {TextStyleId::smallStrong, "Commissioner", 13, 500, 0, 13 * 1.35},
        {TextStyleId::caption, "Commissioner", 12, 400, 0, 12 * 1.4},
        {TextStyleId::captionTight, "Commissioner", 12, 400, 0, 16},
        {TextStyleId::micro, "Commissioner", 11, 400, 0, 14},
        {TextStyleId::overline, "Commissioner", 11, 500, 1.1, 11 * 1.3},
    };
    // Stops before the loop if a style has no row. With the index check below, row i is known to
    // describe style i.
    ASSERT_EQ(std::size(styles), static_cast<std::size_t>(kTextStyleCount));
    for (std::size_t i = 0; i < std::size(styles); ++i) {
        const Style& e = styles[i];
        SCOPED_TRACE(DesignText::name(e.id).toStdString());
        EXPECT_EQ(static_cast<std::size_t>(e.id), i);
        const DesignTextStyle& style = DesignText::style(e.id);
        EXPECT_EQ(style.family, QString::fromLatin1(e.family));
        // Sizes are whole numbers, which a double holds exactly, so plain equality is enough here;
        // the fractional letter spacing below is compared with a rounding allowance.
        EXPECT_EQ(style.size, e.size);
        EXPECT_EQ(style.weight, e.weight);
        EXPECT_DOUBLE_EQ(style.letterSpacing, e.letterSpacing);
        // A box such as 13 * 1.35 has no exact binary value and may be reached by another route in
        // the style, so a tiny tolerance is allowed.
        EXPECT_NEAR(style.lineBox(), e.lineBox, 1e-9);
    }
}

// The ends must be exact, lists included: at 0 the result equals the first palette and at 1 the
// second. Without a second palette the first comes back unchanged, whatever the position.
TEST(DesignColorsTest, LerpEnds) {
    const DesignColors& light = DesignColors::light();
    const DesignColors& dark = DesignColors::dark();
    EXPECT_EQ(light.lerp(&dark, 0), light);
    EXPECT_EQ(light.lerp(&dark, 1), dark);
    EXPECT_EQ(light.lerp(nullptr, 0.5), light);
    const DesignColors mid = light.lerp(&dark, 0.5);
    // Each role is blended by itself, so a role of the mixed palette equals lerpColor() of its two
    // values.
    EXPECT_EQ(mid.role(ColorRole::canvas), DesignColors::lerpColor(0xFFE4E7F5, 0xFF262C38, 0.5));
    // All four channels move alike, alpha included: half of 255 is 127.5, which rounds up to 128,
    // or 0x80.
    EXPECT_EQ(DesignColors::lerpColor(0x00000000, 0xFFFFFFFF, 0.5), 0x80808080u);
    // Shadows pair by pair; the one on one side only fades in.
    EXPECT_EQ(mid.shadowHigh().size(), 2u);
    // At the far end the layer that exists on one side must have its full value, not merely be
    // present.
    EXPECT_EQ(light.lerp(&dark, 1).shadowHigh(), dark.shadowHigh());
}

// Avatar lists are cut to the shorter side: 5 and 2 grounds give 2, 5 and 1 inks give 1. Shadows
// go the other way and keep the longer side, so two light layers against none stay two.
TEST(DesignColorsTest, LerpOfShorterAvatarListsKeepsTheShorterLength) {
    const DesignColors& light = DesignColors::light();
    // The role colours do not matter here, as the checks look at list lengths alone.
    std::array<QRgb, kColorRoleCount> roles{};
    const DesignColors small(roles, {0xFF000000, 0xFFFFFFFF}, {0xFF000000}, {}, {}, {});
    const DesignColors blended = light.lerp(&small, 0.5);
    EXPECT_EQ(blended.avatarGrounds().size(), 2u);
    EXPECT_EQ(blended.avatarInks().size(), 1u);
    EXPECT_EQ(blended.shadowMid().size(), light.shadowMid().size());
}

// Spot checks of single styles, then the weight variants and the lookup by name.
TEST(DesignTextTest, StyleMetrics) {
    const DesignTextStyle& body = DesignText::style(TextStyleId::body);
    EXPECT_EQ(body.family, QStringLiteral("Commissioner"));
    EXPECT_EQ(body.size, 15);
    EXPECT_EQ(body.weight, 400);
    EXPECT_DOUBLE_EQ(body.lineBox(), 22);
    const DesignTextStyle& dialogTitle = DesignText::style(TextStyleId::dialogTitle);
    EXPECT_EQ(dialogTitle.family, QStringLiteral("Archivo"));
    EXPECT_DOUBLE_EQ(dialogTitle.lineBox(), 25);
    EXPECT_DOUBLE_EQ(dialogTitle.letterSpacing, -0.19);
    EXPECT_DOUBLE_EQ(DesignText::style(TextStyleId::overline).letterSpacing, 1.1);
    EXPECT_DOUBLE_EQ(DesignText::style(TextStyleId::micro).lineBox(), 14);
    // atMedium of a 600 style: weight 500, the rest unchanged.
    const DesignTextStyle medium = DesignText::atMedium(DesignText::style(TextStyleId::pageTitle));
    EXPECT_EQ(medium.weight, 500);
    EXPECT_EQ(medium.size, 24);
    // The height is a factor of the size, not pixels: 24 * 1.25 gives a line box of 30. The weight
    // variant must carry it over unchanged.
    EXPECT_DOUBLE_EQ(medium.height, 1.25);
    EXPECT_DOUBLE_EQ(medium.letterSpacing, -0.24);
    // The variants set a fixed weight whatever the style had: strong turns 400 into 700, regular
    // turns 500 into 400.
    EXPECT_EQ(DesignText::atStrong(body).weight, 700);
    EXPECT_EQ(DesignText::atRegular(DesignText::style(TextStyleId::heading)).weight, 400);
    // Names must lead back to their own style. Two styles sharing a name would fail here, since a
    // lookup can return just one of them.
    for (int i = 0; i < kTextStyleCount; ++i) {
        const auto id = static_cast<TextStyleId>(i);
        EXPECT_EQ(DesignText::byName(DesignText::name(id)), id);
    }
    // An unknown name gives an empty optional instead of a default style, so the caller has to
    // handle it.
    EXPECT_FALSE(DesignText::byName(QStringLiteral("nope")).has_value());
}

// The clock is a member of the fixture, so it outlives the controllers that the test bodies create
// on it.
class ThemeBlendTest : public ::testing::Test {
protected:
    ManualClock clock;
};

TEST_F(ThemeBlendTest, BlendsOver200MsAtTheLinearPace) {
    ThemeController theme(clock);
    EXPECT_EQ(theme.palette(), DesignColors::light());
    // Changing the mode starts the blend but does not move it. dark() reports the target at once,
    // while palette() stays at the light end until the clock advances.
    theme.setMode(AppearanceMode::dark);
    EXPECT_TRUE(theme.dark());
    EXPECT_TRUE(theme.blending());
    EXPECT_EQ(theme.palette(), DesignColors::light());  // t = 0
    clock.advance(96);
    // 96 of 200 ms is 0.48 of the way. The expectation uses the same lerp with the same fraction,
    // so an easing curve or a rounded fraction could make the palettes differ.
    EXPECT_EQ(theme.palette(), DesignColors::light().lerp(&DesignColors::dark(), 96.0 / 200.0));
    // 96 + 104 = 200 ms, exactly the length of the blend, so the end is reached without
    // overshooting.
    clock.advance(104);
    EXPECT_EQ(theme.palette(), DesignColors::dark());  // t = 1
    EXPECT_FALSE(theme.blending());
    // A finished blend must stop scheduling, or the application would keep waking up with nothing
    // to draw.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(ThemeBlendTest, ReducedMotionSwitchesAtOnce) {
    ThemeController theme(clock);
    // Set before the mode, since it decides whether the change below blends. The clock is never
    // advanced here, so the dark palette has to be in place as soon as setMode() returns.
    theme.setReducedMotion(true);
    theme.setMode(AppearanceMode::dark);
    EXPECT_EQ(theme.palette(), DesignColors::dark());
    EXPECT_FALSE(theme.blending());
}

TEST_F(ThemeBlendTest, SystemModeFollowsTheSystemScheme) {
    ThemeController theme(clock);
    // Keeps blends out of this test, which is about choosing the scheme and not about timing.
    theme.setReducedMotion(true);
    theme.setSystemDark(true);
    EXPECT_TRUE(theme.dark());
    // An explicit mode overrides the system scheme but does not erase it: going back to system
    // mode gives dark again without another setSystemDark() call.
    theme.setMode(AppearanceMode::light);
    EXPECT_FALSE(theme.dark());
    theme.setMode(AppearanceMode::system);
    EXPECT_TRUE(theme.dark());
    // The region is cut off, so a locale name such as "tr_TR" selects the same texts as the bare
    // code "tr".
    theme.setLanguage(QStringLiteral("tr_TR"));
    EXPECT_EQ(theme.language(), QStringLiteral("tr"));
}

// The design's texts follow the view language, and each pair is whole: no
// language left empty, no name twice, a "%1" in one language is in both.
TEST(DesignTextsTest, FollowTheLanguageAndAreWhole) {
    ManualClock clock;
    ThemeController theme(clock);
    // Built once and kept through the language change below: the map must give the new language
    // without being created again.
    TextMap texts(kDesignTexts, theme);
    EXPECT_EQ(texts.value(QStringLiteral("live")).toString(), QStringLiteral("LIVE"));
    theme.setLanguage(QStringLiteral("tr"));
    EXPECT_EQ(texts.value(QStringLiteral("live")).toString(), QStringLiteral("CANLI"));
    // The number fills the "%1" of the text, which shows that the placeholder survives the lookup.
    EXPECT_EQ(texts.value(QStringLiteral("selectedCount")).toString().arg(3), QStringLiteral("3 seçildi"));

    QSet<QString> names;
    for (const NamedText& entry : kDesignTexts) {
        SCOPED_TRACE(entry.name);
        // Collected to find duplicates: the set ends up smaller than the table if a name occurs
        // twice.
        names.insert(QString::fromLatin1(entry.name));
        const QString en = QString::fromUtf8(entry.text.en);
        const QString tr = QString::fromUtf8(entry.text.tr);
        EXPECT_FALSE(en.isEmpty());
        EXPECT_FALSE(tr.isEmpty());
        // A placeholder missing in one language would drop the number there, so both must have it
        // or neither.
        EXPECT_EQ(en.contains(QStringLiteral("%1")), tr.contains(QStringLiteral("%1")));
    }
    EXPECT_EQ(names.size(), static_cast<qsizetype>(kDesignTexts.size()));
}

// In the desktop portal's colour-scheme setting 1 asks for dark, 2 for light and 0 states no
// preference. Anything but 1 counts as light here, including the invalid value that stands for no
// answer.
TEST(PlatformPreferencesTest, PortalSchemeAndClockFormat) {
    EXPECT_TRUE(PlatformPreferences::schemeIsDark(QVariant(1u)));
    EXPECT_FALSE(PlatformPreferences::schemeIsDark(QVariant(2u)));
    EXPECT_FALSE(PlatformPreferences::schemeIsDark(QVariant(0u)));
    EXPECT_FALSE(PlatformPreferences::schemeIsDark(QVariant()));
    EXPECT_TRUE(PlatformPreferences::timeFormatIs24Hour(QStringLiteral("HH:mm")));
    EXPECT_TRUE(PlatformPreferences::timeFormatIs24Hour(QStringLiteral("H:mm")));
    EXPECT_FALSE(PlatformPreferences::timeFormatIs24Hour(QStringLiteral("h:mm AP")));
    EXPECT_FALSE(PlatformPreferences::timeFormatIs24Hour(QStringLiteral("h:mm a")));
    // Quoted text in a Qt time format is literal, so the "h" between the quotes must not be taken
    // for a 12-hour field.
    EXPECT_TRUE(PlatformPreferences::timeFormatIs24Hour(QStringLiteral("HH'h'mm")));
}

// The variables have to be set before start(), which takes them in. They belong to the whole
// process, so they are removed before the first expectation; otherwise a later test could pick
// them up. The checks after the removal show that the values were kept and are not read again.
TEST(PlatformPreferencesTest, TheEnvironmentPinsSchemeAndMotion) {
    qputenv("KAVRU_COLOR_SCHEME", "dark");
    qputenv("KAVRU_REDUCED_MOTION", "1");
    PlatformPreferences preferences;
    preferences.start();
    qunsetenv("KAVRU_COLOR_SCHEME");
    qunsetenv("KAVRU_REDUCED_MOTION");
    EXPECT_TRUE(preferences.prefersDark());
    EXPECT_TRUE(preferences.reducedMotion());
    ManualClock clock;
    ThemeController theme(clock);
    // Binding must hand over the current values at once, since the theme is checked with no
    // further event.
    preferences.bind(theme);
    EXPECT_TRUE(theme.dark());
    EXPECT_TRUE(theme.reducedMotion());
    // The clock has not moved, so the dark palette also shows that the motion setting took effect
    // together with the scheme.
    EXPECT_EQ(theme.palette(), DesignColors::dark());  // no blend with reduced motion
}

}  // namespace
}  // namespace kavru

#include "base/stream/observable.h"
#include "shared/theme/mention_style.h"
#include "shared/theme/theme_bindings.h"
#include "tests/support/loop_test.h"

namespace kavru {
namespace {

// A role mention takes its own colour if it has one and the palette's mention colours otherwise.
// Plain text stays unstyled, and an unknown mention keeps the mention ground but has muted text.
TEST(MentionStyleTest, RunsByKind) {
    const DesignColors& light = DesignColors::light();
    EXPECT_FALSE(mentionRunStyle(MentionRunKind::text, light).styled);
    const MentionRunStyle role = mentionRunStyle(MentionRunKind::role, light, 0x3366CC);
    EXPECT_EQ(role.weight, 500);
    EXPECT_EQ(role.color, QColor(0x33, 0x66, 0xCC, 255));
    // The ground is the role colour at low opacity: 0.16 * 255 = 40.8, which rounds to 41.
    EXPECT_EQ(role.background, QColor(0x33, 0x66, 0xCC, 41));  // 16 %
    const MentionRunStyle plainRole = mentionRunStyle(MentionRunKind::role, light);
    EXPECT_EQ(plainRole.color, light.color(ColorRole::mentionText));
    EXPECT_EQ(plainRole.background, light.color(ColorRole::mentionGround));
    const MentionRunStyle user = mentionRunStyle(MentionRunKind::user, light);
    EXPECT_EQ(user.color, light.color(ColorRole::mentionText));
    const MentionRunStyle unknown = mentionRunStyle(MentionRunKind::unknown, light);
    EXPECT_EQ(unknown.color, light.color(ColorRole::textMuted));
    EXPECT_EQ(unknown.background, light.color(ColorRole::mentionGround));
}

// The preference services' shape: an observable mode (system, light, dark)
// and an observable language code.
enum class FakeThemeMode { system, light, dark };

// Based on the event-loop fixture for its drain(), which the test calls after changing the
// settings.
class ThemeBindingsTest : public test::LoopTest {};

TEST_F(ThemeBindingsTest, FollowsTheModeAndTheLanguage) {
    ManualClock clock;
    ThemeController theme(clock);
    theme.setReducedMotion(true);
    Observable<FakeThemeMode> mode{FakeThemeMode::dark};
    Observable<QString> language{QStringLiteral("en")};
    // The current value must be applied while subscribing: the theme is expected to be dark before
    // the loop has run. The subscriptions are declared after the theme and the observables, so
    // they are destroyed first and do not outlast what they connect.
    Subscription modes = followThemeMode(theme, mode);
    Subscription languages = followLanguage(theme, language);
    EXPECT_TRUE(theme.dark());
    mode.set(FakeThemeMode::light);
    language.set(QStringLiteral("tr"));
    // Lets the loop deliver both changes before they are checked. The fake enum shares its
    // enumerator names with the theme's own modes, and light must arrive as AppearanceMode::light.
    drain();
    EXPECT_FALSE(theme.dark());
    EXPECT_EQ(theme.mode(), AppearanceMode::light);
    EXPECT_TRUE(theme.turkish());
}

}  // namespace
}  // namespace kavru
