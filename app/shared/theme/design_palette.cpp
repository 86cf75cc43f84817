#include "shared/theme/design_palette.h"

#include <QVariantMap>

namespace kavru {

namespace {

QVariantList colorList(const std::vector<QRgb>& list) {
    QVariantList out;
    for (QRgb c : list) out << QColor::fromRgba(c);
    return out;
}

QVariantList shadowList(const std::vector<DesignShadow>& list) {
    QVariantList out;
    for (const DesignShadow& s : list) {
        out << QVariantMap{{QStringLiteral("color"), QColor::fromRgba(s.color)},
                           {QStringLiteral("dx"), s.dx},
                           {QStringLiteral("dy"), s.dy},
                           {QStringLiteral("blur"), s.blur},
                           {QStringLiteral("spread"), s.spread}};
    }
    return out;
}

}  // namespace

DesignPalette::DesignPalette(QObject* parent) : QObject(parent), colors_(DesignColors::light()) {}

void DesignPalette::setColors(const DesignColors& colors) {
    if (colors == colors_) return;
    colors_ = colors;
    emit changed();
}

QVariantList DesignPalette::avatarGrounds() const {
    return colorList(colors_.avatarGrounds());
}
QVariantList DesignPalette::avatarInks() const {
    return colorList(colors_.avatarInks());
}
QVariantList DesignPalette::shadowLow() const {
    return shadowList(colors_.shadowLow());
}
QVariantList DesignPalette::shadowMid() const {
    return shadowList(colors_.shadowMid());
}
QVariantList DesignPalette::shadowHigh() const {
    return shadowList(colors_.shadowHigh());
}

QColor DesignPalette::role(const QString& name) const {
    for (std::size_t i = 0; i < kColorRoleCount; ++i) {
        const auto r = static_cast<ColorRole>(i);
        if (DesignColors::roleName(r) == name) return colors_.color(r);
    }
    return QColor(Qt::transparent);
}

}  // namespace kavru
