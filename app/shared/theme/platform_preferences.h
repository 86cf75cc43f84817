#pragma once

// The platform's preferences the design follows: reduced motion, the
// light or dark scheme and the 24-hour clock. On Linux the scheme and
// animations come from the desktop portal (org.freedesktop.portal.Settings
// over D-Bus) when one answers, else the scheme is light and motion is on;
// the clock follows the locale's time format.
//
// The environment can pin a value (tests, screenshots):
// KAVRU_REDUCED_MOTION=1|0, KAVRU_COLOR_SCHEME=dark|light.

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace kavru {

class ThemeController;

class PlatformPreferences : public QObject {
    Q_OBJECT
public:
    explicit PlatformPreferences(QObject* parent = nullptr);

    bool reducedMotion() const { return reducedMotion_; }
    bool prefersDark() const { return prefersDark_; }
    bool use24HourClock() const { return use24HourClock_; }

    // Reads the environment and the locale at once and asks the portal
    // (answers arrive later through the change signals).
    void start();

    // Keeps `theme` in step with these preferences.
    void bind(ThemeController& theme);

    // What the portal's "color-scheme" value means: 1 prefers dark; 0 (no
    // preference) and 2 (prefers light) are light.
    static bool schemeIsDark(const QVariant& portalValue);
    // Whether a locale's short time format is a 24-hour one.
    static bool timeFormatIs24Hour(const QString& format);

signals:
    void reducedMotionChanged(bool reduced);
    void prefersDarkChanged(bool dark);
    void use24HourClockChanged(bool use);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QVariant& value);

private:
    void apply(const QString& group, const QString& key, const QVariant& value);
    void read(const QString& group, const QString& key);
    void setReducedMotion(bool reduced);
    void setPrefersDark(bool dark);

    bool reducedMotion_ = false;
    bool prefersDark_ = false;
    bool use24HourClock_ = false;
    std::optional<bool> pinnedMotion_;
    std::optional<bool> pinnedDark_;
};

}  // namespace kavru
