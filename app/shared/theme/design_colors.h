#pragma once

// The two palettes of named colour roles every view draws with, and their
// linear blend (used while the theme changes).

#include <QColor>
#include <QRgb>
#include <QString>

#include <array>
#include <cstddef>
#include <vector>

namespace kavru {

// One drop shadow: colour, offset, blur radius, spread radius.
struct DesignShadow {
    QRgb color = 0;
    double dx = 0;
    double dy = 0;
    double blur = 0;
    double spread = 0;

    bool operator==(const DesignShadow&) const = default;
};

// The single-colour roles, in palette order. The two avatar lists and the
// three shadow roles are held apart (see DesignColors).
enum class ColorRole : int {
    canvas,
    surface,
    surfaceRaised,
    hover,
    border,
    text,
    textMuted,
    textFaint,
    accent,
    accentHover,
    accentSoft,
    onAccent,
    accentText,
    bubbleMine,
    bubbleMineText,
    bubbleTheirs,
    bubbleTheirsText,
    clear,
    success,
    warning,
    warningSoft,
    warningText,
    danger,
    dangerSoft,
    dangerText,
    mentionGround,
    mentionText,
    tagGround,
    tagText,
    badgeGround,
    badgeText,
    initialsGround,
    initialsText,
    scrim,
};

inline constexpr std::size_t kColorRoleCount = 34;
// Every role of the palette: the single colours, two avatar lists, three
// shadow lists.
inline constexpr std::size_t kPaletteRoleCount = kColorRoleCount + 2 + 3;

class DesignColors {
public:
    static const DesignColors& light();
    static const DesignColors& dark();

    QRgb role(ColorRole r) const { return roles_[static_cast<std::size_t>(r)]; }
    QColor color(ColorRole r) const { return QColor::fromRgba(role(r)); }
    const std::vector<QRgb>& avatarGrounds() const { return avatarGrounds_; }
    const std::vector<QRgb>& avatarInks() const { return avatarInks_; }
    const std::vector<DesignShadow>& shadowLow() const { return shadowLow_; }
    const std::vector<DesignShadow>& shadowMid() const { return shadowMid_; }
    const std::vector<DesignShadow>& shadowHigh() const { return shadowHigh_; }

    // The blend of this palette (t = 0) and `other` (t = 1), every channel
    // and alpha separately; avatar lists index by index up to the shorter
    // length; shadows pair by pair, a shadow on one side only growing from
    // or fading to nothing. Without `other`, this palette.
    DesignColors lerp(const DesignColors* other, double t) const;

    // The role's name as views name it ("canvas", "textMuted", ...).
    static QString roleName(ColorRole r);

    static QRgb lerpColor(QRgb a, QRgb b, double t);
    static DesignShadow lerpShadow(const DesignShadow& a, const DesignShadow& b, double t);

    bool operator==(const DesignColors&) const = default;

    // For building palettes (tests blend palettes of other shapes).
    DesignColors(std::array<QRgb, kColorRoleCount> roles, std::vector<QRgb> grounds, std::vector<QRgb> inks,
                 std::vector<DesignShadow> low, std::vector<DesignShadow> mid, std::vector<DesignShadow> high);

private:
    std::array<QRgb, kColorRoleCount> roles_{};
    std::vector<QRgb> avatarGrounds_;
    std::vector<QRgb> avatarInks_;
    std::vector<DesignShadow> shadowLow_;
    std::vector<DesignShadow> shadowMid_;
    std::vector<DesignShadow> shadowHigh_;
};

}  // namespace kavru
