/*
 * Turns a blurhash text into pixels once, when the text is set, and draws them on each paint as a
 * grid of coloured cells stretched over the item. Text that does not decode leaves the preview
 * empty, and painting then fills the box with one plain colour. Property changes and size changes
 * both end in update(), so painting works from the stored state.
 */
#include "shared/thread/blurhash_view.h"

#include "core/media/blurhash.h"

#include <QPainter>
#include <QPainterPath>

namespace kavru::thread {

// With a side of 24 and a 240 × 240 box, row 1, column 2 runs from (20, 10) to (30.5, 20.5).
QRectF blurHashCell(int row, int column, QSizeF size) {
    const double w = size.width() / media::kBlurHashDecodeSide;
    const double h = size.height() / media::kBlurHashDecodeSide;
    const double left = column * w;
    const double top = row * h;
    return QRectF(QPointF(left, top), QPointF(left + w + 0.5, top + h + 0.5));
}

BlurHashView::BlurHashView(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // A write to radius has no setter and only emits backdropChanged, so this connection is what
    // repaints it.
    connect(this, &BlurHashView::backdropChanged, this, [this] { update(); });
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void BlurHashView::setHash(const QString& hash) {
    // The count lets a first, empty text through to the decoder, though it equals the initial
    // hash_.
    if (hash == hash_ && decodeCount_ > 0) return;
    hash_ = hash;
    preview_ = media::decodeBlurHash(hash_);
    ++decodeCount_;
    emit hashChanged();
    update();
}

void BlurHashView::setBackdrop(const QColor& color) {
    if (color == backdrop_) return;
    backdrop_ = color;
    emit backdropChanged();
    if (!preview_) update();
}

void BlurHashView::setFallback(const QColor& color) {
    if (color == fallback_) return;
    fallback_ = color;
    emit backdropChanged();
    if (!preview_) update();
}

void paintBlurHash(QPainter& painter, QSizeF box, qreal radius, const std::optional<Bytes>& preview, QColor ground) {
    if (radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), box), radius, radius);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(clip);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (!preview) {
        painter.fillRect(QRectF(QPointF(0, 0), box), ground);
        return;
    }
    const int side = media::kBlurHashDecodeSide;
    const Bytes& rgba = *preview;
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            // Pixels lie row by row, four bytes each: with a side of 24, row 1, column 2 starts at
            // byte 104. The fourth byte is not used.
            const std::size_t at = static_cast<std::size_t>((i * side + j) * 4);
            painter.fillRect(blurHashCell(i, j, box), QColor(rgba[at], rgba[at + 1], rgba[at + 2]));
        }
    }
}

void BlurHashView::paint(QPainter* painter) {
    // No backdrop, or a transparent one, leaves the theme's ground.
    const bool ownBackdrop = backdrop_.isValid() && backdrop_.alpha() > 0;
    paintBlurHash(*painter, QSizeF(width(), height()), radius_, preview_, ownBackdrop ? backdrop_ : fallback_);
}

}  // namespace kavru::thread
