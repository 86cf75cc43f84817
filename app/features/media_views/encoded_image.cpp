#include "features/media_views/encoded_image.h"

#include "features/media_views/media_preview_screen.h"

#include "core/media/images.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QQuickWindow>

#include <cmath>

namespace kavru::media_views {

QSize decodeSizeFor(QSize natural, QSize box, bool cover) {
    if (natural.isEmpty() || box.isEmpty()) return {};
    const double sx = static_cast<double>(box.width()) / natural.width();
    const double sy = static_cast<double>(box.height()) / natural.height();
    const double scale = std::min(1.0, cover ? std::max(sx, sy) : std::min(sx, sy));
    return QSize(std::max(1, static_cast<int>(std::ceil(natural.width() * scale))),
                 std::max(1, static_cast<int>(std::ceil(natural.height() * scale))));
}

EncodedImage::EncodedImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void EncodedImage::setPreview(MediaPreviewFacade* preview) {
    if (preview_ == preview) return;
    preview_ = preview;
    decodedFor_ = {};
    emit sourceChanged();
    decode();
}

void EncodedImage::setIndex(int index) {
    if (index_ == index) return;
    index_ = index;
    decodedFor_ = {};
    emit sourceChanged();
    decode();
}

void EncodedImage::setCover(bool cover) {
    if (cover_ == cover) return;
    cover_ = cover;
    decodedFor_ = {};
    emit sourceChanged();
    decode();
}

void EncodedImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) decode();
}

void EncodedImage::decode() {
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize box(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
    if (!preview_ || index_ < 0 || index_ >= preview_->count() || box.isEmpty()) return;
    // A picture already decoded at least this large is kept.
    if (!decodedFor_.isEmpty() && decodedFor_.width() >= box.width() && decodedFor_.height() >= box.height()) return;
    // A picked file is read where it lies; a pasted one from its bytes.
    const media::PickedFile& file = preview_->items().item(index_).file;
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(file.bytes.data()),
                                                   static_cast<qsizetype>(file.bytes.size()));
    QBuffer buffer;
    buffer.setData(raw);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader;
    if (file.onDisk())
        reader.setFileName(file.path);
    else
        reader.setDevice(&buffer);
    reader.setAutoTransform(true);
    QSize natural = reader.size();
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) natural.transpose();
    QImage image;
    const bool sane = natural.isValid() && !natural.isEmpty() &&
                      static_cast<int64_t>(natural.width()) * natural.height() <= media::kMaxDecodePixels;
    if (sane) {
        QSize target = decodeSizeFor(natural, box, cover_);
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) target.transpose();
        reader.setScaledSize(target);
        image = reader.read();
    }
    const bool failed = image.isNull();
    image_ = failed ? QImage() : std::move(image);
    decodedFor_ = failed ? QSize() : box;
    if (failed != failed_) {
        failed_ = failed;
        emit failedChanged();
    }
    emit decodedChanged();
    update();
}

void EncodedImage::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    const QSizeF shown =
        QSizeF(image_.size()).scaled(size(), cover_ ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipRect(boundingRect());
    painter->drawImage(target, image_);
}

}  // namespace kavru::media_views
