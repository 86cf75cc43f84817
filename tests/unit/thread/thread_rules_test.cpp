/*
 * Checks the rules that decide how a thread looks to its reader: where runs and days break, what
 * notices, failures and quotes say, where the time stamp sits and how round the bubble corners
 * are. Many tests walk a table and print the case's name or input on failure, so a new case is one
 * more entry. Zones, the current time and the language are passed in, which keeps results free of
 * the machine's own settings. The stamp tests use made-up line widths instead of a font.
 */
#include "shared/thread/thread_rules.h"

#include "core/messages/system_notice.h"
#include "shared/thread/thread_row.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavru::thread {
namespace {

// Istanbul stays at UTC+3 all year, so the run tests meet local midnights but no clock changes.
const QTimeZone kIstanbul("Europe/Istanbul");
// Berlin moves its clocks forward on 29 March 2026, which gives the day label tests a day of 23
// hours.
const QTimeZone kBerlin("Europe/Berlin");

// Reads a wall-clock time in the given zone. The text has no offset, so it parses as machine-local
// time; setTimeZone then keeps the date and hour and changes only the zone, where a conversion
// would shift the hour.
QDateTime at(const QString& local, const QTimeZone& zone = kIstanbul) {
    QDateTime t = QDateTime::fromString(local, Qt::ISODateWithMs);
    t.setTimeZone(zone);
    return t;
}

// The id joins sender and time, so two rows with the same pair share an id. The cases pass type
// 100 or 101 for a system row.
ThreadRow row(const QString& sender, const QDateTime& time, int64_t type = 0) {
    ThreadRow r;
    r.id = sender + time.toString(Qt::ISODateWithMs);
    r.senderId = sender;
    r.createdAt = time;
    r.msgType = type;
    return r;
}

TEST(ThreadRunsTest, RunBreaks) {
    struct Case {
        const char* name;
        ThreadRow previous;
        ThreadRow message;
        bool starts;
    };
    // A run breaks on a gap above 300 s, compared in milliseconds: 300.000 continues, 300.001
    // breaks. A negative gap continues, here minus 300 s. Another sender, a local midnight or a
    // system row on either side breaks the run even when the gap is only 10 or 60 s.
    const Case cases[] = {
        {"same sender 300 s apart", row("a", at("2026-03-02T10:00:00")), row("a", at("2026-03-02T10:05:00")), false},
        {"same sender 300.001 s apart", row("a", at("2026-03-02T10:00:00")), row("a", at("2026-03-02T10:05:00.001")),
         true},
        {"same sender 301 s apart", row("a", at("2026-03-02T10:00:00")), row("a", at("2026-03-02T10:05:01")), true},
        {"older time on a later row continues", row("a", at("2026-03-02T10:05:00")),
         row("a", at("2026-03-02T10:00:00")), false},
        {"another sender", row("a", at("2026-03-02T10:00:00")), row("b", at("2026-03-02T10:00:10")), true},
        {"one minute across local midnight", row("a", at("2026-03-02T23:59:30")), row("a", at("2026-03-03T00:00:30")),
         true},
        {"system row before", row("a", at("2026-03-02T10:00:00"), 100), row("a", at("2026-03-02T10:00:10")), true},
        {"system row itself", row("a", at("2026-03-02T10:00:00")), row("a", at("2026-03-02T10:00:10"), 101), true},
    };
    for (const auto& c : cases) {
        // The end of one run and the start of the next are one boundary seen from two rows, so
        // both functions must agree on each pair.
        EXPECT_EQ(messageStartsRun(c.message, &c.previous, kIstanbul), c.starts) << c.name;
        EXPECT_EQ(messageEndsRun(c.previous, &c.message, kIstanbul), c.starts) << c.name;
    }
}

TEST(ThreadRunsTest, MidnightIsTheViewersNotUtc) {
    // 21:30 and 22:30 UTC on one UTC day are two days in Istanbul (UTC+3).
    const auto a = row("a", QDateTime(QDate(2026, 3, 2), QTime(20, 58), Qt::UTC));
    // In Istanbul a is at 23:58 on 2 March and b at 00:01 on 3 March. Three minutes is under the
    // 300 s limit, so the day change alone breaks the run.
    const auto b = row("a", QDateTime(QDate(2026, 3, 2), QTime(21, 1), Qt::UTC));
    EXPECT_TRUE(crossesDay(b, &a, kIstanbul));
    EXPECT_TRUE(messageStartsRun(b, &a, kIstanbul));
    EXPECT_FALSE(crossesDay(b, &a, QTimeZone::utc()));
    EXPECT_FALSE(messageStartsRun(b, &a, QTimeZone::utc()));
}

TEST(ThreadRunsTest, PlacingAThread) {
    std::vector<ThreadRow> rows{
        row("a", at("2026-03-02T10:00:00")),       // first: starts, day label
        row("a", at("2026-03-02T10:01:00")),       // continues
        row("a", at("2026-03-02T10:02:00"), 100),  // system row breaks
        row("a", at("2026-03-02T10:03:00")),       // starts again, shows its sender
        row("b", at("2026-03-02T23:59:00")),       // another sender
        row("b", at("2026-03-03T00:00:10")),       // across midnight
    };
    // The flags are written into the rows themselves. The first row has none before it, so it
    // starts a run and opens a day; the last has none after it, so it ends a run.
    placeRuns(rows, kIstanbul);
    const bool starts[] = {true, false, true, true, true, true};
    // Each entry before the last equals the next row's entry in starts, so the system row at index
    // 2 forms a run of its own.
    const bool ends[] = {false, true, true, true, true, true};
    const bool days[] = {true, false, false, false, false, true};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].startsRun, starts[i]) << i;
        EXPECT_EQ(rows[i].endsRun, ends[i]) << i;
        EXPECT_EQ(rows[i].crossesDay, days[i]) << i;
        EXPECT_EQ(rows[i].showSender, starts[i]) << i;
    }
}

TEST(ThreadDaysTest, Labels) {
    const QDateTime now = at("2026-03-29T12:00:00", kBerlin);
    struct Case {
        QDateTime time;
        const char* en;
        const char* tr;
    };
    // Midnight on 28 March is 35 hours before now and still Yesterday. The year appears only when
    // it differs from that of now: 31 December 2025 has it, 5 January doesn't. A later day such as
    // 2 April gets its date.
    const Case cases[] = {
        {at("2026-03-29T00:00:00", kBerlin), "Today", "Bugün"},
        {at("2026-03-28T23:59:59", kBerlin), "Yesterday", "Dün"},
        // Summer time began overnight: today has 23 hours.
        {at("2026-03-28T00:00:00", kBerlin), "Yesterday", "Dün"},
        {at("2026-03-27T23:00:00", kBerlin), "27 March", "27 Mart"},
        {at("2026-01-05T09:00:00", kBerlin), "5 January", "5 Ocak"},
        {at("2025-12-31T23:00:00", kBerlin), "31 December 2025", "31 Aralık 2025"},
        {at("2026-04-02T09:00:00", kBerlin), "2 April", "2 Nisan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dayLabel(c.time, now, u"en", kBerlin), QString::fromUtf8(c.en)) << c.en;
        EXPECT_EQ(dayLabel(c.time, now, u"tr", kBerlin), QString::fromUtf8(c.tr)) << c.en;
    }
}

// Day labels count calendar days, not elapsed time: the day after a 23-hour
// day, yesterday's message is still "Yesterday" and the one before it shows
// its date (a plain division of the time between the two midnights would
// call them "Today" and "Yesterday").
TEST(ThreadDaysTest, TheDayAfterSummerTimeBeganCountsCalendarDays) {
    // The midnights of 29 and 30 March are 23 hours apart and those of 28 and 30 March 47 hours,
    // so dividing by 24 would give 0 and 1 where the dates differ by 1 and 2.
    const QDateTime now = at("2026-03-30T12:00:00", kBerlin);
    struct Case {
        QDateTime time;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        {at("2026-03-30T00:00:00", kBerlin), "Today", "Bugün"},
        {at("2026-03-29T23:59:59", kBerlin), "Yesterday", "Dün"},
        {at("2026-03-29T00:00:00", kBerlin), "Yesterday", "Dün"},
        {at("2026-03-28T23:59:59", kBerlin), "28 March", "28 Mart"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dayLabel(c.time, now, u"en", kBerlin), QString::fromUtf8(c.en)) << c.en;
        EXPECT_EQ(dayLabel(c.time, now, u"tr", kBerlin), QString::fromUtf8(c.tr)) << c.en;
    }
}

QString notice(messages::NoticeKind kind, QMap<QString, QString> args) {
    return messages::SystemNotice{kind, std::move(args)}.encode();
}

TEST(ThreadNoticesTest, TextsInBothLanguages) {
    using K = messages::NoticeKind;
    struct Case {
        QString content;
        const char* en;
        const char* tr;
    };
    // Content that isn't a notice, or has an unknown kind, comes back unchanged in both languages.
    // The deleted argument lists other arguments by name, split by commas: "name,by" replaces both
    // Ada and Can, although their names are present.
    const Case cases[] = {
        {"not json", "not json", "not json"},
        {R"({"kind":"nonsense","args":{}})", R"({"kind":"nonsense","args":{}})", R"({"kind":"nonsense","args":{}})"},
        {notice(K::deviceAdded, {}), "Someone added a new device", "Biri yeni bir cihaz ekledi"},
        {notice(K::deviceAdded, {{"name", "Ada"}}), "Ada added a new device", "Ada yeni bir cihaz ekledi"},
        {notice(K::addedYou, {{"by", "Ada"}}),
         "Ada added you today. Messages from before you were added aren't available here.",
         "Ada seni bugün ekledi. Eklenmeden önceki mesajlar burada görüntülenemez."},
        {notice(K::youJoined, {}), "You joined today. Messages from before you joined aren't available here.",
         "Bugün katıldın. Katılmadan önceki mesajlar burada görüntülenemez."},
        {notice(K::left, {}), " left", " ayrıldı"},
        {notice(K::left, {{"name", "Ada"}}), "Ada left", "Ada ayrıldı"},
        {notice(K::removedBy, {{"name", "Ada"}, {"by", "Can"}}), "Ada was removed by Can",
         "Ada, Can tarafından çıkarıldı"},
        {notice(K::removedBy, {{"name", "Ada"}, {"by", "Can"}, {"deleted", "name,by"}}),
         "Deleted account was removed by Deleted account", "Silinmiş hesap, Silinmiş hesap tarafından çıkarıldı"},
        {notice(K::addedBy, {{"name", "Ada"}, {"by", "Can"}}), "Ada was added by Can", "Ada, Can tarafından eklendi"},
        {notice(K::joined, {{"name", "Ada"}}), "Ada joined", "Ada katıldı"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(noticeText(c.content, u"en"), QString::fromUtf8(c.en)) << c.content.toStdString();
        EXPECT_EQ(noticeText(c.content, u"tr"), QString::fromUtf8(c.tr)) << c.content.toStdString();
    }
}

TEST(ThreadLinesTest, DeletedFailedAndDelivery) {
    using D = storage::MessageDeletedBy;
    EXPECT_EQ(deletedLineWords(u"en", D::author, true), "This message was deleted");
    EXPECT_EQ(deletedLineWords(u"en", D::moderator, true), "Removed by an admin");
    EXPECT_EQ(deletedLineWords(u"en", D::moderator, false), "Removed by a moderator");
    EXPECT_EQ(deletedLineWords(u"tr", D::moderator, true), "Bir yönetici tarafından kaldırıldı");

    // The line comes in two parts, and the first carries the separator only when the second has
    // words.
    EXPECT_EQ(failedLine(u"en", false, std::nullopt), (FailedLine{"Not sent", ""}));
    // With the flag true, the retry words take the second part and the given reason is dropped.
    EXPECT_EQ(failedLine(u"en", true, QString("This account was deleted.")),
              (FailedLine{"Not sent · ", "Click to retry"}));
    EXPECT_EQ(failedLine(u"en", false, QString("This account was deleted.")),
              (FailedLine{"Not sent · ", "This account was deleted."}));
    EXPECT_EQ(failedLine(u"tr", true, std::nullopt), (FailedLine{"Gönderilmedi · ", "Tekrar denemek için tıkla"}));

    struct Case {
        int64_t status;
        bool receipts;
        const char* icon;
        const char* label;
        MarkTone tone;
    };
    // With receipts off, status 3 looks the same as status 2, so reading isn't revealed. Unknown
    // values, 9 and -1 here, fall back to the sent mark.
    const Case cases[] = {
        {0, true, "clock", "Sending", MarkTone::faint},
        {1, true, "check", "Sent", MarkTone::faint},
        {2, true, "double-check", "Delivered", MarkTone::faint},
        {3, true, "double-check", "Read", MarkTone::accent},
        {3, false, "double-check", "Delivered", MarkTone::faint},
        {4, false, "error", "Not sent", MarkTone::error},
        {9, true, "check", "Sent", MarkTone::faint},
        {-1, true, "check", "Sent", MarkTone::faint},
    };
    for (const auto& c : cases) {
        const auto mark = deliveryMark(c.status, c.receipts, u"en");
        EXPECT_EQ(mark.icon, c.icon) << c.status;
        EXPECT_EQ(mark.label, c.label) << c.status;
        EXPECT_EQ(mark.tone, c.tone) << c.status;
    }
    EXPECT_EQ(deliveryMark(3, true, u"tr").label, "Okundu");
}

TEST(ThreadQuotesTest, Lines) {
    using K = QuoteKind;
    struct Case {
        QuoteFacts quote;
        const char* en;
        const char* tr;
        const char* icon;
    };
    // Runs of spaces and line breaks shrink to one space and the ends are trimmed. A file's name
    // takes the place of the word File. A deleted original wins over everything: the image with a
    // name and text gives only the deleted line and no icon.
    const Case cases[] = {
        {{false, K::unspecified, "", "  hello \n  there  "}, "hello there", "hello there", ""},
        {{false, K::image, "", ""}, "Photo", "Fotoğraf", "photo"},
        {{false, K::image, "", "two\n   words"}, "Photo · two words", "Fotoğraf · two words", "photo"},
        {{false, K::video, "", "clip"}, "Video · clip", "Video · clip", "video"},
        {{false, K::file, "", ""}, "File", "Dosya", "file"},
        {{false, K::file, "report.pdf", "see"}, "report.pdf · see", "report.pdf · see", "file"},
        {{true, K::unspecified, "", ""}, "Original message was deleted", "Asıl mesaj silindi", ""},
        {{true, K::image, "x.jpg", "was here"}, "Original message was deleted", "Asıl mesaj silindi", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteLine(u"en", c.quote), QString::fromUtf8(c.en)) << c.en;
        EXPECT_EQ(quoteLine(u"tr", c.quote), QString::fromUtf8(c.tr)) << c.en;
        EXPECT_EQ(quoteIcon(c.quote), c.icon) << c.en;
    }
    // The own flag beats a known name, so Ada becomes You.
    EXPECT_EQ(quoteAuthorFallback(u"en", true, QString("Ada"), "u1"), "You");
    EXPECT_EQ(quoteAuthorFallback(u"tr", true, std::nullopt, "u1"), "Sen");
    EXPECT_EQ(quoteAuthorFallback(u"en", false, QString("Ada"), "u1"), "Ada");
    // Without a name, the first eight characters of the id are used.
    EXPECT_EQ(quoteAuthorFallback(u"en", false, std::nullopt, "0123456789ab"), "user 01234567");
    EXPECT_EQ(replyingTo(u"en", "You"), "Replying to You");
    EXPECT_EQ(replyingTo(u"tr", "Sen"), "Yanıt: Sen");
}

// Lays a text of `words` fixed-width words out greedily at a width.
std::function<LineWidths(double)> words(int count, double wordWidth, double space = 4) {
    // Captures by value because the function outlives the parameters. At a width of 110, three
    // words of 50 fill a line of 50 + 4 + 50 = 104 and wrap to a last line of 50.
    return [=](double width) {
        LineWidths lines;
        double line = 0;
        for (int i = 0; i < count; ++i) {
            const double next = line == 0 ? wordWidth : line + space + wordWidth;
            // The test on line keeps a word wider than the width on its own line instead of
            // closing an empty one first, so text has a size even at width 0.
            if (line > 0 && next > width) {
                lines.widest = std::max(lines.widest, line);
                line = wordWidth;
            } else {
                line = next;
            }
        }
        // The loop records a line only when another begins, so the last one is counted here.
        lines.widest = std::max(lines.widest, line);
        lines.last = line;
        return lines;
    };
}

TEST(ThreadStampTest, Fit) {
    struct Case {
        const char* name;
        double maxWidth;
        bool gutter;
        bool mine;
        double timeWidth;
        double timeHeight;
        std::function<LineWidths(double)> layout;
        StampFit expected;
    };
    // W is the given width less 20, and 42 less again with a gutter, but not below 0. S is the
    // time's width, plus 19 for own messages. The stamp stays beside the last line when that line
    // plus 8 plus S is at most W. The last expected number is 0 then, and the stamp's height plus
    // 2 when it drops: 14 gives 16, 15 gives 17.
    const Case cases[] = {
        // W = 560 − 20; a 100-px line, stamp 40: B = ceil(100 + 8 + 40).
        {"short text keeps the stamp on its line",
         560,
         false,
         false,
         40,
         14,
         words(1, 100),
         {540, 148, 40, 14, true, 0}},
        // The gutter takes 42 more; own adds 19 and 15 px height.
        {"own stamp is wider and at least 15 high",
         560,
         false,
         true,
         40,
         14,
         words(1, 100),
         {540, 167, 59, 15, true, 0}},
        {"gutter narrows the text", 300, true, false, 40, 14, words(1, 100), {238, 148, 40, 14, true, 0}},
        // A full last line: ℓ + 8 + S = 238 + 48 > W = 238: the stamp drops.
        {"full last line drops the stamp", 300, true, false, 40, 14, words(1, 238), {238, 238, 40, 14, false, 16}},
        // One pixel short of fitting: ℓ + 8 + S = W + 1.
        {"one pixel short drops the stamp", 300, false, false, 40, 14, words(1, 233), {280, 233, 40, 14, false, 16}},
        {"exactly fitting keeps it", 300, false, false, 40, 14, words(1, 232), {280, 280, 40, 14, true, 0}},
        // A short text under a wide stamp: the dropped box is as wide as the stamp.
        {"tiny box grows to the stamp", 40, false, true, 30, 14, words(1, 5), {20, 49, 49, 15, false, 17}},
        {"negative room is zero", 10, true, false, 30, 14, words(1, 5), {0, 30, 30, 14, false, 16}},
    };
    for (const auto& c : cases) {
        const auto fit = fitStamp(c.maxWidth, c.gutter, c.mine, c.timeWidth, c.timeHeight, c.layout);
        EXPECT_EQ(fit, c.expected) << c.name << ": B=" << fit.boxWidth << " beside=" << fit.besideLastLine;
    }
}

TEST(ThreadStampTest, RelaysAtTheBoxWidthOnlyWhenWiderThanTheText) {
    // Records each width asked for, so the number of layout passes is checked along with the
    // result.
    std::vector<double> widths;
    const auto lastLineNearlyWidest = [&](double width) {
        widths.push_back(width);
        return LineWidths{250, 240};
    };
    // B = min(300, 240 + 8 + 40) = 288 > L: laid out again at 288, and the
    // stamp fits exactly.
    const auto fit = fitStamp(320, false, false, 40, 14, lastLineNearlyWidest);
    EXPECT_EQ(widths, (std::vector<double>{300, 288}));
    EXPECT_TRUE(fit.besideLastLine);
    EXPECT_EQ(fit.boxWidth, 288);

    widths.clear();
    const auto shortLastLine = [&](double width) {
        widths.push_back(width);
        return LineWidths{250, 60};
    };
    // The last line needs 60 + 8 + 40 = 108, less than the widest line's 250, so the box stays at
    // 250 and one pass is enough.
    EXPECT_EQ(fitStamp(320, false, false, 40, 14, shortLastLine).boxWidth, 250);
    EXPECT_EQ(widths, (std::vector<double>{300}));
}

TEST(ThreadCornersTest, Radii) {
    // The first argument picks the pair of radii that can leave 14: the second and fourth when
    // true, the first and third when false. The other two arguments act separately on that pair:
    // both true give 14 and 4, both false give 6 and 6, and false then true gives 6 and 4.
    EXPECT_EQ(bubbleCorners(true, true, true), (Corners{14, 14, 14, 4}));
    EXPECT_EQ(bubbleCorners(true, false, false), (Corners{14, 6, 14, 6}));
    EXPECT_EQ(bubbleCorners(false, true, true), (Corners{14, 14, 4, 14}));
    EXPECT_EQ(bubbleCorners(false, false, true), (Corners{6, 14, 4, 14}));
}

}  // namespace
}  // namespace kavru::thread
