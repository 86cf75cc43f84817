#include "base/time/manual_clock.h"
#include "shared/theme/design_clock.h"
#include "shared/theme/design_colors.h"
#include "shared/theme/design_text.h"
#include "shared/theme/platform_preferences.h"
#include "shared/theme/theme_controller.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

TEST(DesignColorsTest, PalettesHoldEveryRole) {
    EXPECT_EQ(kPaletteRoleCount, 39u);
    const DesignColors& light = DesignColors::light();
    const DesignColors& dark = DesignColors::dark();
    EXPECT_EQ(light.role(ColorRole::canvas), 0xFFE4E7F5u);
    EXPECT_EQ(dark.role(ColorRole::canvas), 0xFF262C38u);
    EXPECT_EQ(light.role(ColorRole::scrim), 0x80292B31u);
    EXPECT_EQ(light.role(ColorRole::clear), 0u);
    EXPECT_EQ(light.role(ColorRole::initialsText), 0xFF3F424Du);
    EXPECT_EQ(dark.role(ColorRole::dangerText), 0xFFE8B6B9u);
    EXPECT_EQ(light.avatarGrounds().size(), 5u);
    EXPECT_EQ(light.avatarGrounds()[1], light.avatarGrounds()[2]);
    EXPECT_NE(light.avatarInks()[1], light.avatarInks()[2]);
    EXPECT_EQ(dark.avatarInks()[0], dark.avatarInks()[2]);
    EXPECT_EQ(dark.shadowMid().size(), 2u);
    EXPECT_EQ(dark.shadowMid()[0].spread, 1);
    // The dark hover is its surface; the light hover a 5 % tint of text.
    EXPECT_EQ(dark.role(ColorRole::hover), dark.role(ColorRole::surface));
    EXPECT_EQ(qAlpha(light.role(ColorRole::hover)), 0x0D);
    EXPECT_EQ(light.role(ColorRole::hover) & 0xFFFFFFu, light.role(ColorRole::text) & 0xFFFFFFu);
    EXPECT_EQ(DesignColors::roleName(ColorRole::surfaceRaised), QStringLiteral("surfaceRaised"));
    EXPECT_EQ(DesignColors::roleName(ColorRole::scrim), QStringLiteral("scrim"));
}

TEST(DesignColorsTest, LerpEnds) {
    const DesignColors& light = DesignColors::light();
    const DesignColors& dark = DesignColors::dark();
    EXPECT_EQ(light.lerp(&dark, 0), light);
    EXPECT_EQ(light.lerp(&dark, 1), dark);
    EXPECT_EQ(light.lerp(nullptr, 0.5), light);
    const DesignColors mid = light.lerp(&dark, 0.5);
    EXPECT_EQ(mid.role(ColorRole::canvas), DesignColors::lerpColor(0xFFE4E7F5, 0xFF262C38, 0.5));
    EXPECT_EQ(DesignColors::lerpColor(0x00000000, 0xFFFFFFFF, 0.5), 0x80808080u);
    // Shadows pair by pair; the one on one side only fades in.
    EXPECT_EQ(mid.shadowHigh().size(), 2u);
    EXPECT_EQ(light.lerp(&dark, 1).shadowHigh(), dark.shadowHigh());
}

TEST(DesignColorsTest, LerpOfShorterAvatarListsKeepsTheShorterLength) {
    const DesignColors& light = DesignColors::light();
    std::array<QRgb, kColorRoleCount> roles{};
    const DesignColors small(roles, {0xFF000000, 0xFFFFFFFF}, {0xFF000000}, {}, {}, {});
    const DesignColors blended = light.lerp(&small, 0.5);
    EXPECT_EQ(blended.avatarGrounds().size(), 2u);
    EXPECT_EQ(blended.avatarInks().size(), 1u);
    EXPECT_EQ(blended.shadowMid().size(), light.shadowMid().size());
}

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
    EXPECT_DOUBLE_EQ(medium.height, 1.25);
    EXPECT_DOUBLE_EQ(medium.letterSpacing, -0.24);
    EXPECT_EQ(DesignText::atStrong(body).weight, 700);
    EXPECT_EQ(DesignText::atRegular(DesignText::style(TextStyleId::heading)).weight, 400);
    for (int i = 0; i < kTextStyleCount; ++i) {
        const auto id = static_cast<TextStyleId>(i);
        EXPECT_EQ(DesignText::byName(DesignText::name(id)), id);
    }
    EXPECT_FALSE(DesignText::byName(QStringLiteral("nope")).has_value());
}

class ThemeBlendTest : public ::testing::Test {
protected:
    void SetUp() override { setDesignClock(&clock); }
    void TearDown() override { setDesignClock(nullptr); }
    ManualClock clock;
};

TEST_F(ThemeBlendTest, BlendsOver200MsAtTheLinearPace) {
    ThemeController theme;
    EXPECT_EQ(theme.palette(), DesignColors::light());
    theme.setMode(AppearanceMode::dark);
    EXPECT_TRUE(theme.dark());
    EXPECT_TRUE(theme.blending());
    EXPECT_EQ(theme.palette(), DesignColors::light());  // t = 0
    clock.advance(96);
    EXPECT_EQ(theme.palette(), DesignColors::light().lerp(&DesignColors::dark(), 96.0 / 200.0));
    clock.advance(104);
    EXPECT_EQ(theme.palette(), DesignColors::dark());  // t = 1
    EXPECT_FALSE(theme.blending());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(ThemeBlendTest, ReducedMotionSwitchesAtOnce) {
    ThemeController theme;
    theme.setReducedMotion(true);
    theme.setMode(AppearanceMode::dark);
    EXPECT_EQ(theme.palette(), DesignColors::dark());
    EXPECT_FALSE(theme.blending());
}

TEST_F(ThemeBlendTest, SystemModeFollowsTheSystemScheme) {
    ThemeController theme;
    theme.setReducedMotion(true);
    theme.setSystemDark(true);
    EXPECT_TRUE(theme.dark());
    theme.setMode(AppearanceMode::light);
    EXPECT_FALSE(theme.dark());
    theme.setMode(AppearanceMode::system);
    EXPECT_TRUE(theme.dark());
    theme.setLanguage(QStringLiteral("tr_TR"));
    EXPECT_EQ(theme.language(), QStringLiteral("tr"));
    EXPECT_EQ(theme.pick(QStringLiteral("LIVE"), QStringLiteral("CANLI")), QStringLiteral("CANLI"));
}

TEST(PlatformPreferencesTest, PortalSchemeAndClockFormat) {
    EXPECT_TRUE(PlatformPreferences::schemeIsDark(QVariant(1u)));
    EXPECT_FALSE(PlatformPreferences::schemeIsDark(QVariant(2u)));
    EXPECT_FALSE(PlatformPreferences::schemeIsDark(QVariant(0u)));
    EXPECT_FALSE(PlatformPreferences::schemeIsDark(QVariant()));
    EXPECT_TRUE(PlatformPreferences::timeFormatIs24Hour(QStringLiteral("HH:mm")));
    EXPECT_TRUE(PlatformPreferences::timeFormatIs24Hour(QStringLiteral("H:mm")));
    EXPECT_FALSE(PlatformPreferences::timeFormatIs24Hour(QStringLiteral("h:mm AP")));
    EXPECT_FALSE(PlatformPreferences::timeFormatIs24Hour(QStringLiteral("h:mm a")));
    EXPECT_TRUE(PlatformPreferences::timeFormatIs24Hour(QStringLiteral("HH'h'mm")));
}

TEST(PlatformPreferencesTest, TheEnvironmentPinsSchemeAndMotion) {
    qputenv("KAVRU_COLOR_SCHEME", "dark");
    qputenv("KAVRU_REDUCED_MOTION", "1");
    PlatformPreferences preferences;
    preferences.start();
    qunsetenv("KAVRU_COLOR_SCHEME");
    qunsetenv("KAVRU_REDUCED_MOTION");
    EXPECT_TRUE(preferences.prefersDark());
    EXPECT_TRUE(preferences.reducedMotion());
    ThemeController theme;
    preferences.bind(theme);
    EXPECT_TRUE(theme.dark());
    EXPECT_TRUE(theme.reducedMotion());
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

TEST(MentionStyleTest, RunsByKind) {
    const DesignColors& light = DesignColors::light();
    EXPECT_FALSE(mentionRunStyle(MentionRunKind::plain, light).styled);
    const MentionRunStyle role = mentionRunStyle(MentionRunKind::role, light, 0x3366CC);
    EXPECT_EQ(role.weight, 500);
    EXPECT_EQ(role.color, QColor(0x33, 0x66, 0xCC, 255));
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

class ThemeBindingsTest : public test::LoopTest {};

TEST_F(ThemeBindingsTest, FollowsTheModeAndTheLanguage) {
    ThemeController theme;
    theme.setReducedMotion(true);
    Observable<FakeThemeMode> mode{FakeThemeMode::dark};
    Observable<QString> language{QStringLiteral("en")};
    Subscription modes = followThemeMode(theme, mode);
    Subscription languages = followLanguage(theme, language);
    EXPECT_TRUE(theme.dark());
    mode.set(FakeThemeMode::light);
    language.set(QStringLiteral("tr"));
    drain();
    EXPECT_FALSE(theme.dark());
    EXPECT_EQ(theme.mode(), AppearanceMode::light);
    EXPECT_TRUE(theme.turkish());
}

}  // namespace
}  // namespace kavru
