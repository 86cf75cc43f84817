/*
 * Gathers reduced motion, the dark scheme and the 24-hour clock from the environment, the locale
 * and the desktop portal, and passes them to a `ThemeController`. `start()` stores the pins before
 * it asks the portal, because portal answers and later change signals both go through `apply()`,
 * which drops values for a pinned setting. `bind()` copies the current values and then connects
 * the change signals, so it works before or after `start()`.
 */
#include "shared/theme/platform_preferences.h"

#include "shared/theme/theme_controller.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLocale>

namespace kavru {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");

// The portal wraps values in one or two variants.
QVariant unwrap(QVariant value) {
    // The exact type check ends the loop at the first value that is not a `QDBusVariant`, so a
    // plain value passes through unchanged.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Case and surrounding spaces are ignored. An unset variable or any other word gives nullopt,
// which leaves the setting unpinned.
std::optional<bool> envFlag(const char* name, const char* onValue, const char* offValue) {
    const QByteArray value = qgetenv(name).trimmed().toLower();
    if (value == onValue) return true;
    if (value == offValue) return false;
    return std::nullopt;
}

}  // namespace

PlatformPreferences::PlatformPreferences(QObject* parent) : QObject(parent) {}

bool PlatformPreferences::schemeIsDark(const QVariant& portalValue) {
    bool ok = false;
    // A value that is not a number clears `ok`, so it counts as light.
    const uint value = unwrap(portalValue).toUInt(&ok);
    return ok && value == 1;
}

// Text in single quotes is literal, so its letters do not count: "HH 'h' mm" is a 24-hour format.
// An unquoted h, a or A settles it as 12-hour at once, whatever came before, and a format with no
// hour letter gives false.
bool PlatformPreferences::timeFormatIs24Hour(const QString& format) {
    bool inQuote = false;
    bool hour24 = false;
    for (QChar c : format) {
        if (c == u'\'') {
            inQuote = !inQuote;
            continue;
        }
        if (inQuote) continue;
        if (c == u'h' || c == u'a' || c == u'A') return false;
        if (c == u'H' || c == u'k') hour24 = true;
    }
    return hour24;
}

void PlatformPreferences::start() {
    pinnedMotion_ = envFlag("KAVRU_REDUCED_MOTION", "1", "0");
    pinnedDark_ = envFlag("KAVRU_COLOR_SCHEME", "dark", "light");
    // Pins go through the setters, so listeners hear of them like any other change.
    if (pinnedMotion_) setReducedMotion(*pinnedMotion_);
    if (pinnedDark_) setPrefersDark(*pinnedDark_);

    const bool use24 = timeFormatIs24Hour(QLocale::system().timeFormat(QLocale::ShortFormat));
    if (use24 != use24HourClock_) {
        use24HourClock_ = use24;
        emit use24HourClockChanged(use24);
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the pins, the locale's clock and the defaults stand.
    if (!bus.isConnected()) return;
    // Subscribing before the first reads leaves no gap in which a change could be missed.
    bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QVariant)));
    read(kAppearance, kColorScheme);
    read(kGnomeInterface, kAnimations);
}

void PlatformPreferences::read(const QString& group, const QString& key) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    call << group << key;
    // Asynchronous with a 2000 ms limit, so start-up does not wait for the portal. The watcher is
    // a child of this object and goes with it if no answer has come.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
        // The watcher is emitting this very signal, so it must not be deleted directly.
        watcher->deleteLater();
        QDBusPendingReply<QVariant> reply = *watcher;
        if (reply.isError()) return;  // no portal, or no such setting: the defaults stay
        apply(group, key, reply.value());
    });
}

void PlatformPreferences::onSettingChanged(const QString& group, const QString& key, const QVariant& value) {
    apply(group, key, value);
}

void PlatformPreferences::apply(const QString& group, const QString& key, const QVariant& value) {
    if (group == kAppearance && key == kColorScheme && !pinnedDark_) {
        setPrefersDark(schemeIsDark(value));
    } else if (group == kGnomeInterface && key == kAnimations && !pinnedMotion_) {
        const QVariant v = unwrap(value);
        // The portal says whether animations are on, the opposite of reduced motion. A value that
        // is not a bool is ignored and the last one stays.
        if (v.typeId() == QMetaType::Bool) setReducedMotion(!v.toBool());
    }
}

void PlatformPreferences::setReducedMotion(bool reduced) {
    if (reduced == reducedMotion_) return;
    reducedMotion_ = reduced;
    emit reducedMotionChanged(reduced);
}

void PlatformPreferences::setPrefersDark(bool dark) {
    if (dark == prefersDark_) return;
    prefersDark_ = dark;
    emit prefersDarkChanged(dark);
}

// Call it once per theme: each call adds another set of connections.
void PlatformPreferences::bind(ThemeController& theme) {
    theme.setReducedMotion(reducedMotion_);
    theme.setSystemDark(prefersDark_);
    theme.setUse24HourClock(use24HourClock_);
    connect(this, &PlatformPreferences::reducedMotionChanged, &theme, &ThemeController::setReducedMotion);
    connect(this, &PlatformPreferences::prefersDarkChanged, &theme, &ThemeController::setSystemDark);
    connect(this, &PlatformPreferences::use24HourClockChanged, &theme, &ThemeController::setUse24HourClock);
}

}  // namespace kavru
