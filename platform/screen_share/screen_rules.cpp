/*
 * Turns monitor lists, pictures and loosely typed arguments into checked values, keeping no state
 * between calls. The list of sources and the choice of a capture share one pick of the main
 * monitor, and the ids the first hands out are matched as text by the second. A thumbnail is
 * scaled and cropped before it is encoded. Unusable input comes back as an empty optional, image
 * or byte array, while frame rates and band widths are pulled into range.
 */
#include "platform/screen_share/screen_rules.h"

#include <QBuffer>
#include <QPainter>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavru::screen_share {

namespace {

QList<Monitor> mainFirst(const QList<Monitor>& monitors) {
    QList<Monitor> ordered;
    const std::optional<Monitor> main = mainMonitor(monitors);
    if (!main) return ordered;
    ordered << *main;
    // The main monitor is skipped by number, so numbers must be unique in the list. Monitors 0, 1,
    // 2 with 1 as main come out as 1, 0, 2, and screenSources names them "Screen 1" to "Screen 3"
    // in that order.
    for (const Monitor& m : monitors)
        if (m.number != main->number) ordered << m;
    return ordered;
}

}  // namespace

std::optional<Monitor> mainMonitor(const QList<Monitor>& monitors) {
    if (monitors.isEmpty()) return std::nullopt;
    for (const Monitor& m : monitors)
        if (m.primary) return m;
    return monitors.first();
}

QList<ScreenSource> screenSources(const QList<Monitor>& monitors) {
    QList<ScreenSource> sources;
    int position = 0;
    for (const Monitor& m : mainFirst(monitors))
        sources << ScreenSource{QString::number(m.number), QStringLiteral("Screen %1").arg(++position)};
    return sources;
}

std::optional<Monitor> monitorForCapture(const QList<Monitor>& monitors, const std::optional<QString>& sourceId) {
    if (!sourceId || sourceId->isEmpty()) return mainMonitor(monitors);
    // The id must be spelled as screenSources wrote it: "1" matches monitor 1, but "01" and "+1"
    // do not, although parseDisplayNumber accepts both.
    for (const Monitor& m : monitors)
        if (QString::number(m.number) == *sourceId) return m;
    return std::nullopt;
}

QImage coverThumbnail(const QImage& picture) {
    if (picture.isNull()) return {};
    const QSize box(kThumbnailWidth, kThumbnailHeight);
    if (picture.size() == box) return picture.convertToFormat(QImage::Format_ARGB32);
    // The larger ratio makes the picture fill the box in both directions. 640 × 480 gives max(0.5,
    // 0.375) = 0.5, so it becomes 320 × 240 and is drawn at y = -30, losing 30 rows at the top and
    // 30 at the bottom.
    const double factor =
        std::max(double(kThumbnailWidth) / picture.width(), double(kThumbnailHeight) / picture.height());
    // Rounding up keeps a fraction of a pixel from leaving an uncovered strip at the edge.
    const int width = int(std::ceil(picture.width() * factor));
    const int height = int(std::ceil(picture.height() * factor));
    const QImage scaled = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage thumbnail(box, QImage::Format_ARGB32);
    thumbnail.fill(Qt::transparent);
    QPainter painter(&thumbnail);
    // Source mode copies the picture's alpha as it is instead of blending it with the transparent
    // fill.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint((kThumbnailWidth - width) / 2, (kThumbnailHeight - height) / 2), scaled);
    return thumbnail;
}

QByteArray thumbnailPng(const QImage& picture) {
    const QImage thumbnail = coverThumbnail(picture);
    if (thumbnail.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    thumbnail.save(&buffer, "PNG");
    return bytes;
}

int captureFrameRate(double asked) {
    // Written as a negation so that NaN, which fails every comparison, also gives 1. A rate of
    // 29.97 gives 29.
    if (!(asked >= 2)) return 1;
    if (asked >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return int(asked);
}

int64_t nextFrameTimestampNs(std::optional<int64_t> previousNs, int64_t capturedNs) {
    // Equal times are moved too: after 5,000,000 ns, a frame captured at 5,000,000 or 4,000,000
    // goes out at 6,000,000.
    if (previousNs && *previousNs >= capturedNs) return *previousNs + 1'000'000;
    return capturedNs;
}

std::optional<uint32_t> parseDisplayNumber(const QString& text) {
    QStringView digits(text);
    bool negative = false;
    if (digits.startsWith(u'+')) {
        digits = digits.mid(1);
    } else if (digits.startsWith(u'-')) {
        negative = true;
        digits = digits.mid(1);
    }
    if (digits.isEmpty()) return std::nullopt;
    uint64_t value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        // The range check after each digit keeps the value within 32 bits before the next step, so
        // the 64-bit product cannot overflow however long the text is.
        value = value * 10 + uint64_t(c.unicode() - u'0');
        if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return uint32_t(value);
}

std::optional<SharingFrameRequest> parseSharingFrameShow(const QVariant& arguments) {
    if (arguments.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = arguments.toMap();
    const QVariant id = map.value(QStringLiteral("sourceId"));
    if (id.typeId() != QMetaType::QString) return std::nullopt;
    const std::optional<uint32_t> display = parseDisplayNumber(id.toString());
    if (!display) return std::nullopt;
    SharingFrameRequest request;
    request.display = *display;
    const auto isNumber = [](const QVariant& v) {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return true;
        default:
            return false;
        }
    };
    const QVariant color = map.value(QStringLiteral("color"));
    // Going through 64 bits keeps colours above the signed 32-bit range, such as 0xFFA84550. The
    // cast then takes the low 32 bits, so -1 becomes 0xFFFFFFFF.
    if (isNumber(color)) request.color = uint32_t(color.toLongLong());
    const QVariant thickness = map.value(QStringLiteral("thickness"));
    if (isNumber(thickness)) request.thickness = thickness.toDouble();
    return request;
}

std::array<QRect, 4> sharingFrameRing(const QSize& size, double thickness) {
    // At least 1 even for a tiny area, because clamp needs its upper bound not to be below its
    // lower one.
    const int limit = std::max(1, std::min(size.width(), size.height()) / 2);
    const int t = std::clamp(std::isfinite(thickness) ? int(std::ceil(thickness)) : 1, 1, limit);
    const int w = size.width();
    const int h = size.height();
    // The side bands start below the top one and stop above the bottom one, so no bands overlap.
    // For 1920 × 1080 and thickness 2.5, t is 3 and the right band is 3 × 1074 at (1917, 3).
    return {QRect(0, 0, w, t), QRect(0, h - t, w, t), QRect(0, t, t, h - 2 * t), QRect(w - t, t, t, h - 2 * t)};
}

}  // namespace kavru::screen_share
