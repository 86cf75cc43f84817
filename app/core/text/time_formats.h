#pragma once

// Durations, dates and clock times as screens show them, for the locales
// "en" and "tr" (by language code; the month names and clock patterns are
// the Unicode CLDR data of ICU). Every date function takes the time zone in
// which the instant is shown; the system's zone unless a test injects one.

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <chrono>

namespace kavru {

// "m:ss" below one hour (minutes unpadded), "h:mm:ss" from one hour on
// (hours unpadded); a negative duration gives "0:00". Parts of a second are
// dropped.
QString formatDuration(std::chrono::milliseconds duration);

// "d MMM y": device added dates, profile dates.
QString shortDate(const QDateTime& time, QStringView localeName, const QTimeZone& zone = QTimeZone::systemTimeZone());

// "d MMMM y": a thread's day separator for another year.
QString dayMonthYear(const QDateTime& time, QStringView localeName,
                     const QTimeZone& zone = QTimeZone::systemTimeZone());

// "d MMMM": a thread's day separator within the year.
QString dayMonth(const QDateTime& time, QStringView localeName, const QTimeZone& zone = QTimeZone::systemTimeZone());

// "d MMM" when `time` falls in the same calendar year as `reference` (both
// in `zone`), else shortDate.
QString shortDayMonth(const QDateTime& time, const QDateTime& reference, QStringView localeName,
                      const QTimeZone& zone = QTimeZone::systemTimeZone());

// Hours and minutes in local time: skeleton "Hm" (24-hour) when the
// platform asks for a 24-hour clock, else skeleton "jm" (the locale's usual
// clock: 12-hour with a day-period mark in English, 24-hour in Turkish).
QString clockTime(const QDateTime& time, bool use24HourClock, QStringView localeName,
                  const QTimeZone& zone = QTimeZone::systemTimeZone());

// A CLDR date pattern applied literally, in `zone` (no zone fields).
QString formatDatePattern(const QDateTime& time, QStringView pattern, QStringView localeName,
                          const QTimeZone& zone = QTimeZone::systemTimeZone());

// The locale's best pattern for a CLDR skeleton ("Hm", "jm", ...).
QString bestPatternForSkeleton(QStringView skeleton, QStringView localeName);

}  // namespace kavru
