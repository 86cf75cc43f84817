#include "shared/thread/thread_support.h"

#include "core/media/file_kinds.h"
#include "shared/thread/thread_rules.h"
#include "shared/thread/thread_texts.h"

#include <QFileInfo>
#include <QFont>
#include <QTextLayout>

namespace kavru::thread {

namespace {

QuoteKind quoteKindOf(const QString& name) {
    if (name == QLatin1String("image")) return QuoteKind::image;
    if (name == QLatin1String("video")) return QuoteKind::video;
    if (name == QLatin1String("file")) return QuoteKind::file;
    return QuoteKind::unspecified;
}

QString toneName(MarkTone tone) {
    switch (tone) {
    case MarkTone::accent:
        return QStringLiteral("accent");
    case MarkTone::error:
        return QStringLiteral("error");
    case MarkTone::faint:
        break;
    }
    return QStringLiteral("faint");
}

}  // namespace

QString ThreadSupport::noticeText(const QString& content, const QString& language) const {
    return thread::noticeText(content, language);
}

QString ThreadSupport::deletedLineWords(const QString& deletedBy, bool byAdmin, const QString& language) const {
    const auto by = deletedBy == QLatin1String("moderator") ? storage::MessageDeletedBy::moderator
                                                            : storage::MessageDeletedBy::author;
    return thread::deletedLineWords(language, by, byAdmin);
}

QVariantMap ThreadSupport::failedLine(bool retryable, const QString& failureNote, const QString& language) const {
    const auto line =
        thread::failedLine(language, retryable, failureNote.isEmpty() ? std::nullopt : std::optional(failureNote));
    return {{QStringLiteral("lead"), line.lead}, {QStringLiteral("tail"), line.tail}};
}

QVariantMap ThreadSupport::deliveryMark(int status, bool readReceipts, const QString& language) const {
    const auto mark = thread::deliveryMark(status, readReceipts, language);
    return {{QStringLiteral("icon"), mark.icon},
            {QStringLiteral("label"), mark.label},
            {QStringLiteral("tone"), toneName(mark.tone)}};
}

QVariantMap ThreadSupport::quote(const QVariantMap& q, const QString& language) const {
    QuoteFacts facts;
    facts.deleted = q.value(QStringLiteral("deleted")).toBool();
    facts.kind = quoteKindOf(q.value(QStringLiteral("kind")).toString());
    facts.fileName = q.value(QStringLiteral("fileName")).toString();
    facts.text = q.value(QStringLiteral("text")).toString();
    std::optional<QString> label;
    if (q.contains(QStringLiteral("authorLabel"))) label = q.value(QStringLiteral("authorLabel")).toString();
    const bool mine = q.value(QStringLiteral("mine")).toBool();
    const QString fallback =
        quoteAuthorFallback(language, mine, label, q.value(QStringLiteral("authorUserId")).toString());
    return {{QStringLiteral("line"), quoteLine(language, facts)},
            {QStringLiteral("icon"), quoteIcon(facts)},
            {QStringLiteral("fallbackName"), fallback},
            {QStringLiteral("mine"), mine}};
}

QString ThreadSupport::replyingTo(const QString& name, const QString& language) const {
    return thread::replyingTo(language, name);
}

QVariantMap ThreadSupport::corners(bool mine, bool startsRun, bool endsRun) const {
    const auto c = bubbleCorners(mine, startsRun, endsRun);
    return {{QStringLiteral("topStart"), c.topStart},
            {QStringLiteral("topEnd"), c.topEnd},
            {QStringLiteral("bottomStart"), c.bottomStart},
            {QStringLiteral("bottomEnd"), c.bottomEnd}};
}

LineWidths ThreadSupport::laidOut(const QString& text, const QFont& font, double width) const {
    const QString key = font.key() + QLatin1Char('\x1f') + QString::number(width, 'g', 17) + QLatin1Char('\x1f') + text;
    if (const LineWidths* known = laidOut_.object(key)) return *known;
    QString laid = text;
    laid.replace(u'\n', QChar::LineSeparator);
    QTextLayout lines(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    lines.setTextOption(option);
    LineWidths widths;
    lines.beginLayout();
    for (QTextLine line = lines.createLine(); line.isValid(); line = lines.createLine()) {
        line.setLineWidth(width);
        widths.widest = std::max(widths.widest, line.naturalTextWidth());
        widths.last = line.naturalTextWidth();
    }
    lines.endLayout();
    laidOut_.insert(key, new LineWidths(widths), key.size());
    return widths;
}

QVariantMap ThreadSupport::fitStamp(const QString& text, const QFont& font, double maxWidth, bool hasGutter, bool mine,
                                    double timeWidth, double timeHeight) const {
    const auto layout = [&](double width) { return laidOut(text, font, width); };
    const auto fit = thread::fitStamp(maxWidth, hasGutter, mine, timeWidth, timeHeight, layout);
    return {{QStringLiteral("boxWidth"), fit.boxWidth},
            {QStringLiteral("beside"), fit.besideLastLine},
            {QStringLiteral("roomBelow"), fit.roomBelow},
            {QStringLiteral("available"), fit.available}};
}

QVariantMap ThreadSupport::openWarning(const QString& path, const QString& language) const {
    const QString name = QFileInfo(path).fileName();
    const auto type = media::runnableTypeOf(name);
    if (!type) return {{QStringLiteral("runnable"), false}};
    return {{QStringLiteral("runnable"), true},
            {QStringLiteral("title"), texts::kOpenTypeTitle.pick(language).arg(type->toUpper())},
            {QStringLiteral("body"), texts::kOpenTypeBody.pick(language).arg(name)}};
}

QString ThreadSupport::safeFileName(const QString& name) const {
    return media::sanitizeFilename(name);
}

QString ThreadSupport::whyBody(bool inChannel, const QString& language) const {
    return (inChannel ? texts::kWhyBodyChannel : texts::kWhyBodyConversation).pick(language) + QStringLiteral("\n\n") +
           texts::kWhyBodyDevice.pick(language);
}

}  // namespace kavru::thread
