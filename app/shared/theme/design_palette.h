#pragma once

// The palette in force as QML sees it: one property per colour role
// ("Theme.colors.canvas"), all notified together when the palette changes
// (a theme switch re-styles the views through their bindings; nothing is
// rebuilt).

#include "shared/theme/design_colors.h"

#include <QColor>
#include <QObject>
#include <QVariantList>

namespace kavru {

class DesignPalette : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor canvas READ canvas NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor surfaceRaised READ surfaceRaised NOTIFY changed)
    Q_PROPERTY(QColor hover READ hover NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    Q_PROPERTY(QColor textMuted READ textMuted NOTIFY changed)
    Q_PROPERTY(QColor textFaint READ textFaint NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accentHover READ accentHover NOTIFY changed)
    Q_PROPERTY(QColor accentSoft READ accentSoft NOTIFY changed)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed)
    Q_PROPERTY(QColor accentText READ accentText NOTIFY changed)
    Q_PROPERTY(QColor bubbleMine READ bubbleMine NOTIFY changed)
    Q_PROPERTY(QColor bubbleMineText READ bubbleMineText NOTIFY changed)
    Q_PROPERTY(QColor bubbleTheirs READ bubbleTheirs NOTIFY changed)
    Q_PROPERTY(QColor bubbleTheirsText READ bubbleTheirsText NOTIFY changed)
    Q_PROPERTY(QColor clear READ clear NOTIFY changed)
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    Q_PROPERTY(QColor warning READ warning NOTIFY changed)
    Q_PROPERTY(QColor warningSoft READ warningSoft NOTIFY changed)
    Q_PROPERTY(QColor warningText READ warningText NOTIFY changed)
    Q_PROPERTY(QColor danger READ danger NOTIFY changed)
    Q_PROPERTY(QColor dangerSoft READ dangerSoft NOTIFY changed)
    Q_PROPERTY(QColor dangerText READ dangerText NOTIFY changed)
    Q_PROPERTY(QColor mentionGround READ mentionGround NOTIFY changed)
    Q_PROPERTY(QColor mentionText READ mentionText NOTIFY changed)
    Q_PROPERTY(QColor tagGround READ tagGround NOTIFY changed)
    Q_PROPERTY(QColor tagText READ tagText NOTIFY changed)
    Q_PROPERTY(QColor badgeGround READ badgeGround NOTIFY changed)
    Q_PROPERTY(QColor badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(QColor initialsGround READ initialsGround NOTIFY changed)
    Q_PROPERTY(QColor initialsText READ initialsText NOTIFY changed)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
    Q_PROPERTY(QVariantList avatarGrounds READ avatarGrounds NOTIFY changed)
    Q_PROPERTY(QVariantList avatarInks READ avatarInks NOTIFY changed)
    Q_PROPERTY(QVariantList shadowLow READ shadowLow NOTIFY changed)
    Q_PROPERTY(QVariantList shadowMid READ shadowMid NOTIFY changed)
    Q_PROPERTY(QVariantList shadowHigh READ shadowHigh NOTIFY changed)

public:
    explicit DesignPalette(QObject* parent = nullptr);

    const DesignColors& colors() const { return colors_; }
    void setColors(const DesignColors& colors);

    QColor canvas() const { return colors_.color(ColorRole::canvas); }
    QColor surface() const { return colors_.color(ColorRole::surface); }
    QColor surfaceRaised() const { return colors_.color(ColorRole::surfaceRaised); }
    QColor hover() const { return colors_.color(ColorRole::hover); }
    QColor border() const { return colors_.color(ColorRole::border); }
    QColor text() const { return colors_.color(ColorRole::text); }
    QColor textMuted() const { return colors_.color(ColorRole::textMuted); }
    QColor textFaint() const { return colors_.color(ColorRole::textFaint); }
    QColor accent() const { return colors_.color(ColorRole::accent); }
    QColor accentHover() const { return colors_.color(ColorRole::accentHover); }
    QColor accentSoft() const { return colors_.color(ColorRole::accentSoft); }
    QColor onAccent() const { return colors_.color(ColorRole::onAccent); }
    QColor accentText() const { return colors_.color(ColorRole::accentText); }
    QColor bubbleMine() const { return colors_.color(ColorRole::bubbleMine); }
    QColor bubbleMineText() const { return colors_.color(ColorRole::bubbleMineText); }
    QColor bubbleTheirs() const { return colors_.color(ColorRole::bubbleTheirs); }
    QColor bubbleTheirsText() const { return colors_.color(ColorRole::bubbleTheirsText); }
    QColor clear() const { return colors_.color(ColorRole::clear); }
    QColor success() const { return colors_.color(ColorRole::success); }
    QColor warning() const { return colors_.color(ColorRole::warning); }
    QColor warningSoft() const { return colors_.color(ColorRole::warningSoft); }
    QColor warningText() const { return colors_.color(ColorRole::warningText); }
    QColor danger() const { return colors_.color(ColorRole::danger); }
    QColor dangerSoft() const { return colors_.color(ColorRole::dangerSoft); }
    QColor dangerText() const { return colors_.color(ColorRole::dangerText); }
    QColor mentionGround() const { return colors_.color(ColorRole::mentionGround); }
    QColor mentionText() const { return colors_.color(ColorRole::mentionText); }
    QColor tagGround() const { return colors_.color(ColorRole::tagGround); }
    QColor tagText() const { return colors_.color(ColorRole::tagText); }
    QColor badgeGround() const { return colors_.color(ColorRole::badgeGround); }
    QColor badgeText() const { return colors_.color(ColorRole::badgeText); }
    QColor initialsGround() const { return colors_.color(ColorRole::initialsGround); }
    QColor initialsText() const { return colors_.color(ColorRole::initialsText); }
    QColor scrim() const { return colors_.color(ColorRole::scrim); }
    QVariantList avatarGrounds() const;
    QVariantList avatarInks() const;
    QVariantList shadowLow() const;
    QVariantList shadowMid() const;
    QVariantList shadowHigh() const;

    // A role by its name; transparent for an unknown name.
    Q_INVOKABLE QColor role(const QString& name) const;

signals:
    void changed();

private:
    DesignColors colors_;
};

}  // namespace kavru
