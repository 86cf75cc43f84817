#include "shared/thread/bubble_outline.h"

#include <QLocale>

#include <cmath>

namespace kavru::thread {

namespace {

// A number as a script writes it: the shortest digits that read back as the
// same value, in plain notation from 1e-6 up to 1e21 and in exponent
// notation ("1e-7", "1.5e+21") outside it; "0" for either zero.
QString numberText(qreal v) {
    if (v == 0) return QStringLiteral("0");
    const qreal size = std::abs(v);
    if (size >= 1e-6 && size < 1e21) return QString::number(v, 'f', QLocale::FloatingPointShortest);
    QString text = QString::number(v, 'e', QLocale::FloatingPointShortest);
    // The exponent without the zeros before its digits.
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    qsizetype first = e + 2;
    while (first < text.size() - 1 && text.at(first) == QLatin1Char('0')) ++first;
    text.remove(e + 2, first - (e + 2));
    return text;
}

}  // namespace

QString bubbleOutlineText(qreal w, qreal h, qreal tl, qreal tr, qreal bl, qreal br) {
    // Commands and numbers, one space between each.
    const QString parts[] = {
        QStringLiteral("M"), numberText(tl),          QStringLiteral("0"),     QStringLiteral("L"),
        numberText(w - tr),  QStringLiteral("0"),     QStringLiteral("A"),     numberText(tr),
        numberText(tr),      QStringLiteral("0 0 1"), numberText(w),           numberText(tr),
        QStringLiteral("L"), numberText(w),           numberText(h - br),      QStringLiteral("A"),
        numberText(br),      numberText(br),          QStringLiteral("0 0 1"), numberText(w - br),
        numberText(h),       QStringLiteral("L"),     numberText(bl),          numberText(h),
        QStringLiteral("A"), numberText(bl),          numberText(bl),          QStringLiteral("0 0 1 0"),
        numberText(h - bl),  QStringLiteral("L 0"),   numberText(tl),          QStringLiteral("A"),
        numberText(tl),      numberText(tl),          QStringLiteral("0 0 1"), numberText(tl),
        QStringLiteral("0"),
    };
    QString out;
    out.reserve(160);
    for (const QString& part : parts) {
        if (!out.isEmpty()) out += QLatin1Char(' ');
        out += part;
    }
    return out;
}

BubbleOutline::BubbleOutline(QObject* parent) : QObject(parent) {
    path_ = bubbleOutlineText(width_, height_, topLeft_, topRight_, bottomLeft_, bottomRight_);
}

void BubbleOutline::set(qreal& field, qreal value) {
    if (field == value) return;
    field = value;
    emit changed();
    QString next = bubbleOutlineText(width_, height_, topLeft_, topRight_, bottomLeft_, bottomRight_);
    if (next == path_) return;
    path_ = std::move(next);
    emit pathChanged();
}

}  // namespace kavru::thread
