#pragma once

// What the thread's views ask of C++ through the singleton "ThreadSupport":
// texts that carry values, the corners of a bubble, where a message's time
// stamp goes, the warning before opening a received file. Pure: it holds and
// looks up no service (the views' helper items take those from their
// engine).

#include "shared/thread/thread_rules.h"

#include <QCache>
#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QVariantMap>

namespace kavru::thread {

class ThreadSupport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Texts that carry values, in the language given.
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
    // The name a file tile shows.
    Q_INVOKABLE QString safeFileName(const QString& name) const;
    Q_INVOKABLE QString whyBody(bool inChannel, const QString& language) const;

private:
    // The widest and last line of a text laid out in a font at a width.
    LineWidths laidOut(const QString& text, const QFont& font, double width) const;

    // Line widths of texts already laid out: a thread scrolled back and
    // forth, and a row made again for the same message, lay out the same
    // texts at the same widths over and over, and laying out is most of
    // what fitting a stamp costs. Bounded by the characters of the keys (the
    // texts), not by their count: a few long messages must not hold megabytes.
    mutable QCache<QString, LineWidths> laidOut_{1 << 20};
};

}  // namespace kavru::thread
