/*
 * Decides how thread rows are grouped, worded and measured, working from the caller's arguments
 * alone. Run and day flags come from comparing neighbouring rows: placeRuns walks the whole list
 * and writes the flags into the rows, where the list model later finds the day flag for its
 * labels. Texts are picked by language when asked for, and the stamp fit measures text through a
 * callback, so no view is needed here.
 */
#include "shared/thread/thread_rules.h"

#include "core/messages/message_status.h"
#include "core/messages/system_notice.h"
#include "core/text/time_formats.h"
#include "core/text/user_labels.h"
#include "shared/thread/thread_row.h"
#include "shared/thread/thread_texts.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kavru::thread {

namespace {

// The zone is applied before the date is taken: 23:30 UTC already belongs to the next day at
// UTC+2.
QDate localDate(const QDateTime& t, const QTimeZone& zone) {
    return t.toTimeZone(zone).date();
}

}  // namespace

bool sameLocalDay(const QDateTime& a, const QDateTime& b, const QTimeZone& zone) {
    return localDate(a, zone) == localDate(b, zone);
}

bool messageStartsRun(const ThreadRow& message, const ThreadRow* previous, const QTimeZone& zone) {
    if (!previous) return true;
    if (message.isSystem() || previous->isSystem()) return true;
    if (message.senderId != previous->senderId) return true;
    if (!sameLocalDay(previous->createdAt, message.createdAt, zone)) return true;
    // A gap of exactly 300000 ms still continues the run, 300001 breaks it. A message dated before
    // its predecessor on the same day gives a negative gap and continues the run too.
    return previous->createdAt.msecsTo(message.createdAt) > kRunGapMs;
}

// Asks whether the next row starts a run, so the end of one run and the start of the next cannot
// disagree.
bool messageEndsRun(const ThreadRow& message, const ThreadRow* next, const QTimeZone& zone) {
    return !next || messageStartsRun(*next, &message, zone);
}

bool crossesDay(const ThreadRow& message, const ThreadRow* previous, const QTimeZone& zone) {
    return !previous || !sameLocalDay(previous->createdAt, message.createdAt, zone);
}

QString dayLabel(const QDateTime& time, const QDateTime& now, QStringView language, const QTimeZone& zone) {
    const QDate day = localDate(time, zone);
    const QDate today = localDate(now, zone);
    // Positive for past days: yesterday gives 1, tomorrow gives -1 and falls through to the dated
    // form.
    const qint64 days = day.daysTo(today);
    if (days == 0) return texts::kToday.pick(language);
    if (days == 1) return texts::kYesterday.pick(language);
    return day.year() == today.year() ? dayMonth(time, language, zone) : dayMonthYear(time, language, zone);
}

// The tests read only senders, times and system state of the neighbours, never their flags, so one
// pass is enough. Adding or removing a row can change the flags of the rows on both sides of it,
// which then need placing again.
void placeRuns(std::vector<ThreadRow>& rows, const QTimeZone& zone) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ThreadRow* previous = i > 0 ? &rows[i - 1] : nullptr;
        const ThreadRow* next = i + 1 < rows.size() ? &rows[i + 1] : nullptr;
        rows[i].startsRun = messageStartsRun(rows[i], previous, zone);
        rows[i].endsRun = messageEndsRun(rows[i], next, zone);
        rows[i].crossesDay = crossesDay(rows[i], previous, zone);
        // Uses the startsRun set just above, so it has to come after it.
        rows[i].showSender = !rows[i].mine && rows[i].startsRun;
    }
}

QString noticeText(const QString& content, QStringView language) {
    const auto notice = messages::SystemNotice::decode(content);
    if (!notice) return content;
    const QSet<QString> deleted = notice->deletedSlots();
    // A slot marked as deleted gives the deleted-account words even if the notice still carries a
    // name for it.
    const auto slot = [&](const QString& name) {
        if (deleted.contains(name)) return texts::kDeletedAccount.pick(language);
        return notice->args.value(name);
    };
    const QString name = slot(QStringLiteral("name"));
    const QString by = slot(QStringLiteral("by"));
    switch (notice->kind) {
    case messages::NoticeKind::deviceAdded:
        return name.isEmpty() ? texts::kSomeoneAddedDevice.pick(language)
                              : texts::kAddedDevice.pick(language).arg(name);
    case messages::NoticeKind::addedYou:
        return texts::kAddedYou.pick(language).arg(by);
    case messages::NoticeKind::youJoined:
        return texts::kYouJoined.pick(language);
    case messages::NoticeKind::left:
        return texts::kLeft.pick(language).arg(name);
    case messages::NoticeKind::removedBy:
        // Both values go into one arg call: chained calls would treat a "%2" inside the first name
        // as a placeholder.
        return texts::kRemovedBy.pick(language).arg(name, by);
    case messages::NoticeKind::addedBy:
        return texts::kAddedBy.pick(language).arg(name, by);
    case messages::NoticeKind::joined:
        return texts::kJoined.pick(language).arg(name);
    }
    return content;
}

QString deletedLineWords(QStringView language, storage::MessageDeletedBy deletedBy, bool byAdmin) {
    if (deletedBy == storage::MessageDeletedBy::author) return texts::kDeletedByAuthor.pick(language);
    return (byAdmin ? texts::kRemovedByAdmin : texts::kRemovedByModerator).pick(language);
}

FailedLine failedLine(QStringView language, bool retryable, const std::optional<QString>& failureNote) {
    // Retrying wins over a note: when both are given, the note is not shown.
    if (retryable) return {texts::kNotSentLead.pick(language), texts::kClickToRetry.pick(language)};
    if (failureNote) return {texts::kNotSentLead.pick(language), *failureNote};
    return {texts::kNotSent.pick(language), QString()};
}

DeliveryMark deliveryMark(int64_t status, bool readReceipts, QStringView language) {
    switch (status) {
    case messages::MessageStatus::sending:
        return {QStringLiteral("clock"), texts::kSending.pick(language)};
    case messages::MessageStatus::delivered:
        return {QStringLiteral("double-check"), texts::kDelivered.pick(language)};
    case messages::MessageStatus::read:
        if (readReceipts) return {QStringLiteral("double-check"), texts::kRead.pick(language), MarkTone::accent};
        // With receipts off a read message looks exactly like a delivered one, in icon, label and
        // tone.
        return {QStringLiteral("double-check"), texts::kDelivered.pick(language)};
    case messages::MessageStatus::failed:
        return {QStringLiteral("error"), texts::kNotSent.pick(language), MarkTone::error};
    // Sent and any unknown status share the single check.
    default:
        return {QStringLiteral("check"), texts::kSent.pick(language)};
    }
}

QString quoteLine(QStringView language, const QuoteFacts& quote) {
    if (quote.deleted) return texts::kOriginalDeleted.pick(language);
    QString kindWord;
    switch (quote.kind) {
    case QuoteKind::image:
        kindWord = texts::kPhoto.pick(language);
        break;
    case QuoteKind::video:
        kindWord = texts::kVideo.pick(language);
        break;
    case QuoteKind::file:
        kindWord = quote.fileName.isEmpty() ? texts::kFile.pick(language) : quote.fileName;
        break;
    case QuoteKind::unspecified:
        break;
    }
    // Static, so the pattern is compiled once; with Unicode properties on, \s also matches spaces
    // such as the no-break space.
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString clean = QString(quote.text).replace(spaces, QStringLiteral(" ")).trimmed();
    // A photo with the text "at the\n lake" gives "Photo · at the lake" in English; without text
    // the kind word stands alone, with no separator.
    if (kindWord.isEmpty()) return clean;
    return clean.isEmpty() ? kindWord : kindWord + QStringLiteral(" · ") + clean;
}

QString quoteIcon(const QuoteFacts& quote) {
    if (quote.deleted) return {};
    switch (quote.kind) {
    case QuoteKind::image:
        return QStringLiteral("photo");
    case QuoteKind::video:
        return QStringLiteral("video");
    case QuoteKind::file:
        return QStringLiteral("file");
    case QuoteKind::unspecified:
        break;
    }
    return {};
}

QString quoteAuthorFallback(QStringView language, bool mine, const std::optional<QString>& label,
                            const QString& authorUserId) {
    if (mine) return texts::kYou.pick(language);
    // A label of only white space counts as missing, but a usable one is returned untrimmed.
    if (label && !label->trimmed().isEmpty()) return *label;
    return shortUserLabel(authorUserId);
}

QString replyingTo(QStringView language, const QString& name) {
    return texts::kReplyingTo.pick(language).arg(name);
}

// Lays the text out at full width, then shrinks the box to the widest line or to the last line
// plus gap and stamp, whichever is larger. For a peer's bubble with maxWidth 560 and a gutter, 498
// is available; one line of 200 and a time 30 wide give a box of 238, stamp beside the text.
StampFit fitStamp(double maxWidth, bool hasGutter, bool mine, double timeWidth, double timeHeight,
                  const std::function<LineWidths(double)>& layout) {
    StampFit fit;
    fit.available = std::max(0.0, maxWidth - (hasGutter ? kGutterWidth : 0.0) - kBubblePadding);
    fit.stampWidth = timeWidth + (mine ? kDeliveryIconRoom : 0.0);
    fit.stampHeight = mine ? std::max(kDeliveryIconHeight, timeHeight) : timeHeight;
    const double W = fit.available;
    const double S = fit.stampWidth;
    LineWidths lines = layout(W);
    double B = std::min(W, std::ceil(std::max(lines.widest, lines.last + kStampGap + S)));
    // Text may wrap differently at the narrower width, so the lines are measured again before the
    // stamp's place is decided.
    if (B > lines.widest) lines = layout(B);
    if (lines.last + kStampGap + S <= B) {
        fit.besideLastLine = true;
        fit.roomBelow = 0;
    } else {
        // With lines of 490 and 480 in 498, the stamp would need 518, so it goes below and the box
        // falls back to 490. This width is not capped: a stamp wider than the available room still
        // gets its full width.
        B = std::max(lines.widest, S);
        fit.besideLastLine = false;
        fit.roomBelow = fit.stampHeight + 2;
    }
    fit.boxWidth = B;
    return fit;
}

Corners bubbleCorners(bool mine, bool startsRun, bool endsRun) {
    const double top = startsRun ? 14 : 6;
    const double bottom = endsRun ? 4 : 6;
    // Starts with 14 at all corners, so only the sender's side is written below. A lone own
    // message gets 14 above and 4 below on the right, one in mid-run 6 and 6.
    Corners c;
    if (mine) {
        c.topEnd = top;
        c.bottomEnd = bottom;
    } else {
        c.topStart = top;
        c.bottomStart = bottom;
    }
    return c;
}

}  // namespace kavru::thread
