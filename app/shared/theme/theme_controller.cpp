/*
 * Resolves the mode and the system scheme to light or dark and moves the shown palette there in
 * timed steps on the given clock. The setters for both inputs call `update()`, which acts only
 * when the resolved result changes. It then jumps to the target under reduced motion, or starts a
 * chain of one-shot timers in which each `tick()` sets up the next. An active `blendTimer_` is
 * what `blending` reports.
 */
#include "shared/theme/theme_controller.h"

#include "shared/theme/design_fonts.h"
#include "shared/theme/design_text.h"

#include <algorithm>

namespace kavru {

ThemeController::ThemeController(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

void ThemeController::setMode(AppearanceMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    emit modeChanged();
    update();
}

void ThemeController::setModeValue(int mode) {
    // Any int can come from QML: -1 becomes system (0) and 7 becomes dark (2).
    setMode(static_cast<AppearanceMode>(std::clamp(mode, 0, 2)));
}

void ThemeController::setSystemDark(bool dark) {
    if (dark == systemDark_) return;
    systemDark_ = dark;
    emit systemDarkChanged();
    update();
}

void ThemeController::setReducedMotion(bool reduced) {
    if (reduced == reducedMotion_) return;
    reducedMotion_ = reduced;
    emit reducedMotionChanged();
    if (reduced) finishBlend();
}

void ThemeController::setUse24HourClock(bool use) {
    if (use == use24HourClock_) return;
    use24HourClock_ = use;
    emit use24HourClockChanged();
}

void ThemeController::setLanguage(const QString& language) {
    // Matches by prefix, so "tr-TR" gives "tr"; any other code, or an empty one, gives "en".
    const QString code = language.startsWith(QLatin1String("tr")) ? QStringLiteral("tr") : QStringLiteral("en");
    if (code == language_) return;
    language_ = code;
    emit languageChanged();
}

QString ThemeController::displayFamily() const {
    return QString::fromLatin1(kDisplayFamily);
}
QString ThemeController::bodyFamily() const {
    return QString::fromLatin1(kBodyFamily);
}
QString ThemeController::iconFamily() const {
    return QString::fromLatin1(kIconFamily);
}

void ThemeController::update() {
    const bool dark = mode_ == AppearanceMode::dark || (mode_ == AppearanceMode::system && systemDark_);
    // Going from system with a dark scheme to dark changes the mode but not the result, so no
    // blend starts.
    if (dark == dark_) return;
    dark_ = dark;
    // Sent before the palette moves, so a directly connected handler still reads the earlier
    // colours.
    emit darkChanged();
    const DesignColors& target = dark ? DesignColors::dark() : DesignColors::light();
    if (reducedMotion_) {
        blendTimer_.cancel();
        palette_.setColors(target);
        emit blendingChanged();
        return;
    }
    // A blend that reverses midway starts from the palette on screen.
    from_ = palette_.colors();
    blendStartMs_ = clock_.nowMs();
    blendTimer_ = clock_.singleShot(kBlendTickMs, [this] { tick(); });
    emit blendingChanged();
}

void ThemeController::tick() {
    // Progress comes from elapsed time, not from counting ticks, so a late tick catches up: 50 ms
    // in gives 0.25, and 230 ms is held at 1.
    const double t = std::clamp(static_cast<double>(clock_.nowMs() - blendStartMs_) / kBlendMs, 0.0, 1.0);
    const DesignColors& target = dark_ ? DesignColors::dark() : DesignColors::light();
    palette_.setColors(t >= 1.0 ? target : from_.lerp(&target, t));
    if (t >= 1.0) {
        blendTimer_.cancel();
        emit blendingChanged();
        return;
    }
    // The next frame, and the last one exactly at the end of the blend.
    const int64_t remaining = blendStartMs_ + kBlendMs - clock_.nowMs();
    // At 192 ms, min(16, 8) gives a last wait of 8 ms.
    blendTimer_ = clock_.singleShot(std::min<int64_t>(kBlendTickMs, remaining), [this] { tick(); });
}

void ThemeController::finishBlend() {
    // With no timer active the palette is already at its target.
    if (!blendTimer_.active()) return;
    blendTimer_.cancel();
    palette_.setColors(dark_ ? DesignColors::dark() : DesignColors::light());
    emit blendingChanged();
}

}  // namespace kavru
