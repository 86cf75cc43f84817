/*
 * Turns durations and instants into display text, with ICU applying the date patterns. An instant
 * is first moved to the wall clock of its zone and relabelled as UTC, then printed by a formatter
 * fixed to GMT; this is why cached formatters need no zone in their key. Clock times take one step
 * more, asking ICU for the locale's pattern before formatting. Both caches belong to the calling
 * thread, so no locking is needed.
 */
#include "core/text/time_formats.h"

#include "l10n/app_localizations.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <utility>

namespace kavru {

namespace {

// The length is passed along because a string view need not end in a null character.
icu::UnicodeString toIcu(QStringView text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(QStringView localeName) {
    return icu::Locale(localeLanguageCode(localeName).toLatin1().constData());
}

// Formatters are costly to make; keep them per thread (ICU formatters are
// not safe to share between threads), keyed by language and pattern.
using FormatterKey = std::pair<QString, QString>;

// The cache keeps ownership: the pointer is good only until a later call on this thread clears the
// cache, so use it at once. Null means ICU could not build the formatter; that failure is not
// cached, and the next call tries again.
const icu::SimpleDateFormat* formatterFor(QStringView pattern, QStringView localeName) {
    thread_local std::map<FormatterKey, std::unique_ptr<icu::SimpleDateFormat>> cache;
    FormatterKey key{localeLanguageCode(localeName), pattern.toString()};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.get();

    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), icuLocale(localeName), status);
    if (U_FAILURE(status)) return nullptr;
    // The instant is converted to wall-clock time before formatting (see
    // wallClockMs), so the formatter itself works in GMT.
    format->setTimeZone(*icu::TimeZone::getGMT());
    // Clearing has to come before the insertion, or it would destroy the formatter about to be
    // returned. The cache grows to 65 entries and then starts over.
    if (cache.size() > 64) cache.clear();
    return cache.emplace(std::move(key), std::move(format)).first->second.get();
}

// The wall-clock date and time of `time` in `zone`, as if it were UTC.
double wallClockMs(const QDateTime& time, const QTimeZone& zone) {
    // An invalid zone falls back to the system's local time. For example, 12:00 UTC shown at
    // +03:00 is 15:00 local; that becomes 15:00 UTC below, and the GMT formatter prints 15.
    const QDateTime local = zone.isValid() ? time.toTimeZone(zone) : time.toLocalTime();
    const QDateTime asUtc(local.date(), local.time(), QTimeZone::utc());
    return static_cast<double>(asUtc.toMSecsSinceEpoch());
}

QString twoDigits(long long value) {
    return QString::number(value).rightJustified(2, u'0');
}

}  // namespace

QString formatDuration(std::chrono::milliseconds duration) {
    if (duration.count() < 0) return QStringLiteral("0:00");
    // 3,725,900 ms gives 3725 seconds: 1 hour, 62 % 60 = 2 minutes and 5 seconds, shown as
    // "1:02:05".
    const long long totalSeconds = duration.count() / 1000;
    const long long hours = totalSeconds / 3600;
    const long long minutes = (totalSeconds / 60) % 60;
    const long long seconds = totalSeconds % 60;
    if (hours > 0) return QString::number(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds);
    return QString::number(minutes) + u':' + twoDigits(seconds);
}

QString formatDatePattern(const QDateTime& time, QStringView pattern, QStringView localeName, const QTimeZone& zone) {
    if (!time.isValid()) return {};
    const icu::SimpleDateFormat* format = formatterFor(pattern, localeName);
    if (!format) return {};
    icu::UnicodeString out;
    format->format(wallClockMs(time, zone), out);
    return fromIcu(out);
}

QString bestPatternForSkeleton(QStringView skeleton, QStringView localeName) {
    thread_local std::map<FormatterKey, QString> cache;
    FormatterKey key{localeLanguageCode(localeName), skeleton.toString()};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale(localeName), status));
    // On failure the skeleton itself serves as the pattern. It is not cached, so a later call asks
    // ICU again.
    if (U_FAILURE(status) || !generator) return skeleton.toString();
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
    if (U_FAILURE(status)) return skeleton.toString();
    QString result = fromIcu(pattern);
    cache.emplace(std::move(key), result);
    return result;
}

QString shortDate(const QDateTime& time, QStringView localeName, const QTimeZone& zone) {
    return formatDatePattern(time, u"d MMM y", localeName, zone);
}

QString dayMonthYear(const QDateTime& time, QStringView localeName, const QTimeZone& zone) {
    return formatDatePattern(time, u"d MMMM y", localeName, zone);
}

QString dayMonth(const QDateTime& time, QStringView localeName, const QTimeZone& zone) {
    return formatDatePattern(time, u"d MMMM", localeName, zone);
}

QString shortDayMonth(const QDateTime& time, const QDateTime& reference, QStringView localeName,
                      const QTimeZone& zone) {
    // Years are compared in the display zone, not in UTC: 31 December 22:30 UTC is already the new
    // year at +03:00.
    const int year = (zone.isValid() ? time.toTimeZone(zone) : time.toLocalTime()).date().year();
    const int referenceYear = (zone.isValid() ? reference.toTimeZone(zone) : reference.toLocalTime()).date().year();
    if (year == referenceYear) return formatDatePattern(time, u"d MMM", localeName, zone);
    return shortDate(time, localeName, zone);
}

QString clockTime(const QDateTime& time, bool use24HourClock, QStringView localeName, const QTimeZone& zone) {
    // "j" is valid only in skeletons and stands for the locale's preferred hour, so it must be
    // resolved to a real pattern before formatting.
    const QString pattern = bestPatternForSkeleton(use24HourClock ? u"Hm" : u"jm", localeName);
    return formatDatePattern(time, pattern, localeName, zone);
}

}  // namespace kavru
