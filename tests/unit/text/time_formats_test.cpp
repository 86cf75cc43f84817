#include "core/text/time_formats.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace kavru;
using namespace std::chrono_literals;

namespace {

QDateTime utc(const char* iso) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    t.setTimeZone(QTimeZone::utc());
    return t;
}

const QTimeZone kIstanbul("Europe/Istanbul");  // UTC+3 all year
const QTimeZone kNewYork("America/New_York");
const QTimeZone kUtc = QTimeZone::utc();

}  // namespace

TEST(FormatDuration, Cases) {
    struct Case {
        std::chrono::milliseconds duration;
        const char* expected;
    };
    const Case cases[] = {
        {0s, "0:00"},           {999ms, "0:00"},
        {5s, "0:05"},           {61s, "1:01"},
        {59min + 59s, "59:59"}, {59min + 59s + 999ms, "59:59"},
        {1h, "1:00:00"},        {1h + 1min + 5s, "1:01:05"},
        {25h + 3s, "25:00:03"}, {-1s, "0:00"},
        {-2h, "0:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formatDuration(c.duration), QString::fromLatin1(c.expected));
    }
}

TEST(DateFormats, BothLanguagesInAFixedZone) {
    ASSERT_TRUE(kIstanbul.isValid());
    const QDateTime march = utc("2024-03-05T12:05:00");
    const QDateTime september = utc("2023-09-01T08:00:00");
    // 22:30 UTC on New Year's Eve is already the new year in Istanbul.
    const QDateTime newYear = utc("2023-12-31T22:30:00");
    struct Case {
        const char* what;
        QString (*format)(const QDateTime&, QStringView, const QTimeZone&);
        QDateTime time;
        QTimeZone zone;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        {"shortDate", shortDate, march, kIstanbul, "5 Mar 2024", "5 Mar 2024"},
        {"shortDate September", shortDate, september, kIstanbul, "1 Sep 2023", "1 Eyl 2023"},
        {"shortDate in Istanbul", shortDate, newYear, kIstanbul, "1 Jan 2024", "1 Oca 2024"},
        {"shortDate in UTC", shortDate, newYear, kUtc, "31 Dec 2023", "31 Ara 2023"},
        {"dayMonthYear", dayMonthYear, september, kIstanbul, "1 September 2023", "1 Eylül 2023"},
        {"dayMonthYear March", dayMonthYear, march, kIstanbul, "5 March 2024", "5 Mart 2024"},
        {"dayMonth", dayMonth, newYear, kIstanbul, "1 January", "1 Ocak"},
        {"dayMonth in New York", dayMonth, newYear, kNewYork, "31 December", "31 Aralık"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.format(c.time, u"en", c.zone), QString::fromUtf8(c.en));
        EXPECT_EQ(c.format(c.time, u"tr", c.zone), QString::fromUtf8(c.tr));
    }
}

TEST(DateFormats, ShortDayMonthDropsTheYearWithinTheReferenceYear) {
    struct Case {
        const char* what;
        QDateTime time;
        QDateTime reference;
        QTimeZone zone;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        {"same year", utc("2024-03-05T12:00:00"), utc("2024-12-31T12:00:00"), kIstanbul, "5 Mar", "5 Mar"},
        {"earlier year", utc("2024-03-05T12:00:00"), utc("2025-01-01T12:00:00"), kIstanbul, "5 Mar 2024", "5 Mar 2024"},
        {"later year", utc("2026-08-05T12:00:00"), utc("2025-01-01T12:00:00"), kIstanbul, "5 Aug 2026", "5 Ağu 2026"},
        {"year decided in the zone", utc("2023-12-31T22:30:00"), utc("2024-06-01T12:00:00"), kIstanbul, "1 Jan",
         "1 Oca"},
        {"same instants in UTC", utc("2023-12-31T22:30:00"), utc("2024-06-01T12:00:00"), kUtc, "31 Dec 2023",
         "31 Ara 2023"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shortDayMonth(c.time, c.reference, u"en", c.zone), QString::fromUtf8(c.en));
        EXPECT_EQ(shortDayMonth(c.time, c.reference, u"tr", c.zone), QString::fromUtf8(c.tr));
    }
}

TEST(DateFormats, ClockTimeBySkeleton) {
    const QDateTime afternoon = utc("2024-03-05T12:05:00");  // 15:05 in Istanbul, 07:05 in New York
    const QDateTime morning = utc("2024-03-05T21:07:00");    // 00:07 next day in Istanbul
    struct Case {
        const char* what;
        QDateTime time;
        QTimeZone zone;
        bool use24Hour;
        const char* en;
        const char* tr;
    };
    // CLDR puts a narrow no-break space (U+202F) before the English day period.
    const Case cases[] = {
        {"24-hour afternoon", afternoon, kIstanbul, true, "15:05", "15:05"},
        {"locale clock afternoon", afternoon, kIstanbul, false, "3:05\u202fPM", "15:05"},
        {"24-hour after midnight", morning, kIstanbul, true, "00:07", "00:07"},
        {"locale clock after midnight", morning, kIstanbul, false, "12:07\u202fAM", "00:07"},
        {"converted to New York", afternoon, kNewYork, false, "7:05\u202fAM", "07:05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(clockTime(c.time, c.use24Hour, u"en", c.zone), QString::fromUtf8(c.en));
        EXPECT_EQ(clockTime(c.time, c.use24Hour, u"tr", c.zone), QString::fromUtf8(c.tr));
    }
    EXPECT_EQ(bestPatternForSkeleton(u"Hm", u"en"), "HH:mm");
    EXPECT_EQ(bestPatternForSkeleton(u"jm", u"tr"), "HH:mm");
}

TEST(DateFormats, InvalidTimeGivesNothing) {
    EXPECT_TRUE(shortDate(QDateTime(), u"en", kUtc).isEmpty());
}
