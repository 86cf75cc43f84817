#pragma once

// The rules behind a thread's rows: runs of one sender, day breaks and day
// labels, the texts of system rows, deleted and failed lines, delivery
// marks, reply quotes, and where a bubble's time stamp goes.

#include "core/storage/rows.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace kavru::thread {

struct ThreadRow;

// ---------------------------------------------------------------- runs and days

inline constexpr int64_t kRunGapMs = 300'000;

bool sameLocalDay(const QDateTime& a, const QDateTime& b, const QTimeZone& zone = QTimeZone::systemTimeZone());
// Whether `message` begins a new run after `previous` (older; none for the
// first row): system rows, another sender, another local day or more than
// five minutes apart start one.
bool messageStartsRun(const ThreadRow& message, const ThreadRow* previous,
                      const QTimeZone& zone = QTimeZone::systemTimeZone());
bool messageEndsRun(const ThreadRow& message, const ThreadRow* next,
                    const QTimeZone& zone = QTimeZone::systemTimeZone());
// A day label goes above `message`.
bool crossesDay(const ThreadRow& message, const ThreadRow* previous,
                const QTimeZone& zone = QTimeZone::systemTimeZone());
// "Today", "Yesterday", "d MMMM" this year, "d MMMM y" another year (also
// for a day after today).
QString dayLabel(const QDateTime& time, const QDateTime& now, QStringView language,
                 const QTimeZone& zone = QTimeZone::systemTimeZone());

// Fills the run and day facts of rows in thread order (oldest first).
void placeRuns(std::vector<ThreadRow>& rows, const QTimeZone& zone = QTimeZone::systemTimeZone());

// ---------------------------------------------------------------- texts

// The words of a system row; content that is no notice is shown as it is.
QString noticeText(const QString& content, QStringView language);

// "This message was deleted"; by a moderator "Removed by an admin" (or "…
// a moderator" where `byAdmin` is false).
QString deletedLineWords(QStringView language, storage::MessageDeletedBy deletedBy, bool byAdmin);

// The line under a failed own message, as two parts that may wrap apart:
// "Not sent" alone, or "Not sent · " and either "Click to retry" or the note.
struct FailedLine {
    QString lead;
    QString tail;
    bool operator==(const FailedLine&) const = default;
};
FailedLine failedLine(QStringView language, bool retryable, const std::optional<QString>& failureNote);

enum class MarkTone { faint, accent, error };
struct DeliveryMark {
    QString icon;   // "clock", "check", "double-check", "error"
    QString label;  // spoken
    MarkTone tone = MarkTone::faint;
    bool operator==(const DeliveryMark&) const = default;
};
// The status icon of an own message; "Read" only with read receipts on.
DeliveryMark deliveryMark(int64_t status, bool readReceipts, QStringView language);

// ---------------------------------------------------------------- quotes

enum class QuoteKind { unspecified, image, video, file };
struct QuoteFacts {
    bool deleted = false;
    QuoteKind kind = QuoteKind::unspecified;
    QString fileName;
    QString text;
};
// One line: "Original message was deleted", or the kind word ("Photo",
// "Video", the file name or "File"), " · " and the text with white space
// runs folded to one space.
QString quoteLine(QStringView language, const QuoteFacts& quote);
// The kind's icon ("photo", "video", "file"), none for a deleted quote or
// one without an attachment.
QString quoteIcon(const QuoteFacts& quote);
// The author's fallback label: "You" for one's own message, else the label
// when given, else the short label of the id.
QString quoteAuthorFallback(QStringView language, bool mine, const std::optional<QString>& label,
                            const QString& authorUserId);
QString replyingTo(QStringView language, const QString& name);

// ---------------------------------------------------------------- stamp fit

inline constexpr double kGutterWidth = 42;
inline constexpr double kBubblePadding = 20;
inline constexpr double kStampGap = 8;
inline constexpr double kDeliveryIconRoom = 19;
inline constexpr double kDeliveryIconHeight = 15;

struct LineWidths {
    double widest = 0;  // L
    double last = 0;    // ℓ
};
struct StampFit {
    double available = 0;    // W
    double boxWidth = 0;     // B
    double stampWidth = 0;   // S
    double stampHeight = 0;  // H
    bool besideLastLine = true;
    double roomBelow = 0;  // 0 beside the last line, else H + 2
    bool operator==(const StampFit&) const = default;
};
// Where the time stamp of a text bubble goes. `layout` lays the text out at
// a width and answers its widest and last line.
StampFit fitStamp(double maxWidth, bool hasGutter, bool mine, double timeWidth, double timeHeight,
                  const std::function<LineWidths(double)>& layout);

// ---------------------------------------------------------------- corners

struct Corners {
    double topStart = 14, topEnd = 14, bottomStart = 14, bottomEnd = 14;  // start = the left edge
    bool operator==(const Corners&) const = default;
};
// Radii of a bubble: 14 on the far side; on the sender's side 14 or 6 at the
// top (run start or not) and 4 or 6 at the bottom (run end or not).
Corners bubbleCorners(bool mine, bool startsRun, bool endsRun);

}  // namespace kavru::thread
