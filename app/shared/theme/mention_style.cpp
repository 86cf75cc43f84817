/*
 * Picks the weight and colours of a run of message text and turns them into a Qt character format;
 * a plain text run comes back with unset colours, so `styled` has to be checked before painting
 * with it.
 */
#include "shared/theme/mention_style.h"

namespace kavru {

MentionRunStyle mentionRunStyle(MentionRunKind kind, const DesignColors& colors, std::optional<int> roleColor) {
    MentionRunStyle style;
    if (kind == MentionRunKind::text) return style;
    style.styled = true;
    style.weight = 500;
    if (kind == MentionRunKind::role && roleColor) {
        // Bits above the 24-bit colour are dropped so that each alpha can be set on its own: 0xFF
        // for the text, and qRound(0.16 * 255) = 41 for the ground.
        const QRgb rgb = static_cast<QRgb>(*roleColor) & 0xFFFFFFu;
        style.color = QColor::fromRgb(rgb | 0xFF000000u);
        style.background = QColor::fromRgba(rgb | (static_cast<QRgb>(qRound(0.16 * 255)) << 24));
        return style;
    }
    style.color = colors.color(kind == MentionRunKind::unknown ? ColorRole::textMuted : ColorRole::mentionText);
    style.background = colors.color(ColorRole::mentionGround);
    return style;
}

QTextCharFormat mentionCharFormat(const MentionRunStyle& style) {
    QTextCharFormat format;
    format.setForeground(style.color);
    format.setBackground(style.background);
    format.setFontWeight(style.weight);
    return format;
}

}  // namespace kavru
