#pragma once

// The theme in force: which palette (light or dark, by the theme-mode
// preference and the system scheme), the 200 ms linear blend between
// palettes, reduced motion, the 24-hour clock and the view language.
// QML sees the one the program's start made as the singleton "Theme".

#include "base/time/clock.h"
#include "shared/theme/design_colors.h"
#include "shared/theme/design_palette.h"

#include <QObject>
#include <QString>

namespace kavru {

// The theme-mode preference: follow the system, light or dark (the values
// of the preference service, in its order).
enum class AppearanceMode { system, light, dark };

class ThemeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(kavru::DesignPalette* colors READ colors CONSTANT)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(int mode READ modeValue WRITE setModeValue NOTIFY modeChanged)
    Q_PROPERTY(bool systemDark READ systemDark WRITE setSystemDark NOTIFY systemDarkChanged)
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)
    Q_PROPERTY(bool use24HourClock READ use24HourClock WRITE setUse24HourClock NOTIFY use24HourClockChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool turkish READ turkish NOTIFY languageChanged)
    Q_PROPERTY(bool blending READ blending NOTIFY blendingChanged)
    Q_PROPERTY(QString displayFamily READ displayFamily CONSTANT)
    Q_PROPERTY(QString bodyFamily READ bodyFamily CONSTANT)
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)

public:
    static constexpr int kBlendMs = 200;
    static constexpr int kBlendTickMs = 16;

    // The blend runs on `clock`.
    explicit ThemeController(Clock& clock, QObject* parent = nullptr);

    DesignPalette* colors() { return &palette_; }
    const DesignColors& palette() const { return palette_.colors(); }

    bool dark() const { return dark_; }
    AppearanceMode mode() const { return mode_; }
    void setMode(AppearanceMode mode);
    int modeValue() const { return static_cast<int>(mode_); }
    void setModeValue(int mode);
    bool systemDark() const { return systemDark_; }
    void setSystemDark(bool dark);
    bool reducedMotion() const { return reducedMotion_; }
    void setReducedMotion(bool reduced);
    bool use24HourClock() const { return use24HourClock_; }
    void setUse24HourClock(bool use);
    QString language() const { return language_; }
    void setLanguage(const QString& language);
    bool turkish() const { return language_ == QLatin1String("tr"); }
    bool blending() const { return static_cast<bool>(blendTimer_.active()); }

    QString displayFamily() const;
    QString bodyFamily() const;
    QString iconFamily() const;

    // Jumps to the end of a running blend.
    Q_INVOKABLE void finishBlend();

signals:
    void darkChanged();
    void modeChanged();
    void systemDarkChanged();
    void reducedMotionChanged();
    void use24HourClockChanged();
    void languageChanged();
    void blendingChanged();

private:
    void update();
    void tick();

    Clock& clock_;
    DesignPalette palette_;
    AppearanceMode mode_ = AppearanceMode::system;
    bool systemDark_ = false;
    bool dark_ = false;
    bool reducedMotion_ = false;
    bool use24HourClock_ = false;
    QString language_ = QStringLiteral("en");

    DesignColors from_ = DesignColors::light();
    int64_t blendStartMs_ = 0;
    TimerHandle blendTimer_;
};

}  // namespace kavru
