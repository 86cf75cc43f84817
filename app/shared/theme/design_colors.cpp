#include "shared/theme/design_colors.h"

#include <algorithm>
#include <cmath>

namespace kavru {

namespace {

using R = ColorRole;

constexpr std::array<const char*, kColorRoleCount> kRoleNames{
    "canvas",     "surface",        "surfaceRaised",  "hover",        "border",           "text",
    "textMuted",  "textFaint",      "accent",         "accentHover",  "accentSoft",       "onAccent",
    "accentText", "bubbleMine",     "bubbleMineText", "bubbleTheirs", "bubbleTheirsText", "clear",
    "success",    "warning",        "warningSoft",    "warningText",  "danger",           "dangerSoft",
    "dangerText", "mentionGround",  "mentionText",    "tagGround",    "tagText",          "badgeGround",
    "badgeText",  "initialsGround", "initialsText",   "scrim",
};

DesignColors makeLight() {
    return DesignColors(
        {
            0xFFE4E7F5, 0xFFF3F5FE, 0xFFF3F5FE, 0x0D292B31, 0xFFC9CDDD, 0xFF292B31, 0xFF595D6C, 0xFF75798C, 0xFF796CBF,
            0xFF5D5294, 0xFFDAD7FE, 0xFFF3F5FE, 0xFF5D5294, 0xFFE7E5FE, 0xFF292B31, 0xFFF3F5FE, 0xFF292B31, 0x00000000,
            0xFF0E7059, 0xFF975608, 0xFFF7EEE0, 0xFF7A4606, 0xFFA84550, 0xFFF7E3E5, 0xFFA84550, 0xFFE7E5FE, 0xFF5D5294,
            0xFFCFD3E5, 0xFF3F424D, 0xFF5D5294, 0xFFF3F5FE, 0xFFCFD3E5, 0xFF3F424D, 0x80292B31,
        },
        {0xFFB5ABFC, 0xFFD2CEFD, 0xFFD2CEFD, 0xFFCFD3E5, 0xFFB2B6CA},
        {0xFF423A6A, 0xFF423A6A, 0xFF423E5D, 0xFF3F424D, 0xFF3F424D}, {{0x14292B31, 0, 1, 2, 0}},
        {{0x1A292B31, 0, 1, 3, 0}, {0x0F292B31, 0, 6, 18, 0}}, {{0x26292B31, 0, 16, 40, 0}});
}

DesignColors makeDark() {
    return DesignColors(
        {
            0xFF262C38, 0xFF303746, 0xFF3A4252, 0xFF303746, 0xFF48505F, 0xFFE8ECF2, 0xFFB2BACA, 0xFF929BAC, 0xFF8EA6F2,
            0xFF9FB3F4, 0xFF3D4761, 0xFF262C38, 0xFFCAD7FF, 0xFF47526F, 0xFFE8ECF2, 0xFF303746, 0xFFE8ECF2, 0x00000000,
            0xFF4FDDB4, 0xFFF4BE4E, 0xFF534F47, 0xFFF4BE4E, 0xFFDB8E94, 0xFF564A57, 0xFFE8B6B9, 0xFF4E5B7D, 0xFFCAD7FF,
            0xFF505868, 0xFFE8ECF2, 0xFF8EA6F2, 0xFF262C38, 0xFF505868, 0xFFE8ECF2, 0x80292B31,
        },
        {0xFF47526F, 0xFF4E5B7D, 0xFF525A6F, 0xFF505868, 0xFF564A57},
        {0xFFCAD7FF, 0xFFCAD7FF, 0xFFCAD7FF, 0xFFE8ECF2, 0xFFE8B6B9}, {{0xFF48505F, 0, 0, 0, 1}},
        {{0xFF626A7A, 0, 0, 0, 1}, {0x73000000, 0, 6, 18, 0}}, {{0xFF7D8594, 0, 0, 0, 1}, {0x8C000000, 0, 16, 40, 0}});
}

int lerpChannel(int a, int b, double t) {
    return std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255);
}

double lerpNumber(double a, double b, double t) {
    return a + (b - a) * t;
}

std::vector<DesignShadow> lerpShadows(const std::vector<DesignShadow>& a, const std::vector<DesignShadow>& b,
                                      double t) {
    std::vector<DesignShadow> out;
    const std::size_t n = std::max(a.size(), b.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i < a.size() && i < b.size()) {
            out.push_back(DesignColors::lerpShadow(a[i], b[i], t));
        } else if (i < a.size()) {
            DesignShadow none{a[i].color & 0x00FFFFFFu, 0, 0, 0, 0};
            out.push_back(DesignColors::lerpShadow(a[i], none, t));
        } else {
            DesignShadow none{b[i].color & 0x00FFFFFFu, 0, 0, 0, 0};
            out.push_back(DesignColors::lerpShadow(none, b[i], t));
        }
    }
    return out;
}

std::vector<QRgb> lerpList(const std::vector<QRgb>& a, const std::vector<QRgb>& b, double t) {
    std::vector<QRgb> out;
    const std::size_t n = std::min(a.size(), b.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(DesignColors::lerpColor(a[i], b[i], t));
    return out;
}

}  // namespace

DesignColors::DesignColors(std::array<QRgb, kColorRoleCount> roles, std::vector<QRgb> grounds, std::vector<QRgb> inks,
                           std::vector<DesignShadow> low, std::vector<DesignShadow> mid, std::vector<DesignShadow> high)
    : roles_(roles),
      avatarGrounds_(std::move(grounds)),
      avatarInks_(std::move(inks)),
      shadowLow_(std::move(low)),
      shadowMid_(std::move(mid)),
      shadowHigh_(std::move(high)) {}

const DesignColors& DesignColors::light() {
    static const DesignColors palette = makeLight();
    return palette;
}

const DesignColors& DesignColors::dark() {
    static const DesignColors palette = makeDark();
    return palette;
}

QString DesignColors::roleName(ColorRole r) {
    return QString::fromLatin1(kRoleNames[static_cast<std::size_t>(r)]);
}

QRgb DesignColors::lerpColor(QRgb a, QRgb b, double t) {
    return qRgba(lerpChannel(qRed(a), qRed(b), t), lerpChannel(qGreen(a), qGreen(b), t),
                 lerpChannel(qBlue(a), qBlue(b), t), lerpChannel(qAlpha(a), qAlpha(b), t));
}

DesignShadow DesignColors::lerpShadow(const DesignShadow& a, const DesignShadow& b, double t) {
    return {lerpColor(a.color, b.color, t), lerpNumber(a.dx, b.dx, t), lerpNumber(a.dy, b.dy, t),
            std::max(0.0, lerpNumber(a.blur, b.blur, t)), lerpNumber(a.spread, b.spread, t)};
}

DesignColors DesignColors::lerp(const DesignColors* other, double t) const {
    if (!other || t <= 0) return *this;
    if (t >= 1) return *other;
    std::array<QRgb, kColorRoleCount> roles{};
    for (std::size_t i = 0; i < kColorRoleCount; ++i) roles[i] = lerpColor(roles_[i], other->roles_[i], t);
    return DesignColors(roles, lerpList(avatarGrounds_, other->avatarGrounds_, t),
                        lerpList(avatarInks_, other->avatarInks_, t), lerpShadows(shadowLow_, other->shadowLow_, t),
                        lerpShadows(shadowMid_, other->shadowMid_, t), lerpShadows(shadowHigh_, other->shadowHigh_, t));
}

}  // namespace kavru
