#pragma once

// The services the thread's views reach through the singleton
// "ThreadServices": the clock, the media and link faces (either may be
// missing: the feature is then left out), and the board of running
// downloads.

#include "base/time/clock.h"
#include "shared/thread/thread_ports.h"
#include "shared/thread/thread_rules.h"
#include "shared/thread/transfer_board.h"

#include <QCache>
#include <QDateTime>
#include <QFont>
#include <QObject>

namespace kavru::thread {

class ThreadServices : public QObject {
    Q_OBJECT
public:
    ThreadServices(Clock& clock, AttachmentMedia* media, LinkTargets* links, QObject* parent = nullptr)
        : QObject(parent), clock_(clock), media_(media), links_(links) {}

    Clock& clock() const { return clock_; }
    AttachmentMedia* media() const { return media_; }
    LinkTargets* links() const { return links_; }
    TransferBoard& transfers() { return transfers_; }

    // Texts that carry values, in the language given.
    Q_INVOKABLE QString dayLabel(const QDateTime& day, const QString& language) const;
    Q_INVOKABLE QString noticeText(const QString& content, const QString& language) const;
    Q_INVOKABLE QString deletedLineWords(const QString& deletedBy, bool byAdmin, const QString& language) const;
    // {lead, tail}
    Q_INVOKABLE QVariantMap failedLine(bool retryable, const QString& failureNote, const QString& language) const;
    // {icon, label, tone: "faint" | "accent" | "error"}
    Q_INVOKABLE QVariantMap deliveryMark(int status, bool readReceipts, const QString& language) const;
    // The quote map of a row: {line, icon, fallbackName, replyingTo}
    Q_INVOKABLE QVariantMap quote(const QVariantMap& quote, const QString& language) const;
    Q_INVOKABLE QString replyingTo(const QString& name, const QString& language) const;
    // {topStart, topEnd, bottomStart, bottomEnd}
    Q_INVOKABLE QVariantMap corners(bool mine, bool startsRun, bool endsRun) const;
    // Where the stamp goes: {boxWidth, beside, roomBelow, available}.
    Q_INVOKABLE QVariantMap fitStamp(const QString& text, const QFont& font, double maxWidth, bool hasGutter, bool mine,
                                     double timeWidth, double timeHeight) const;
    // The warning before opening a received file that can run something:
    // {runnable, title, body}.
    Q_INVOKABLE QVariantMap openWarning(const QString& path, const QString& language) const;
    Q_INVOKABLE void openWithOs(const QString& path);
    // The name a file tile shows.
    Q_INVOKABLE QString safeFileName(const QString& name) const;
    Q_INVOKABLE QString whyBody(bool inChannel, const QString& language) const;

private:
    // The widest and last line of a text laid out in a font at a width.
    LineWidths laidOut(const QString& text, const QFont& font, double width) const;

    Clock& clock_;
    AttachmentMedia* media_;
    LinkTargets* links_;
    TransferBoard transfers_;
    // Line widths of texts already laid out: a thread scrolled back and
    // forth, and a row made again for the same message, lay out the same
    // texts at the same widths over and over, and laying out is most of
    // what fitting a stamp costs. Bounded by the characters of the keys (the
    // texts), not by their count: a few long messages must not hold megabytes.
    mutable QCache<QString, LineWidths> laidOut_{1 << 20};
};

}  // namespace kavru::thread
