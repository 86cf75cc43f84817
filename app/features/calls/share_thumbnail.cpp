/*
 * Shows one source's picture, taken as encoded bytes from the share box facade and looked up by
 * source id. A new box, a new id or a change in the box's state leads to reload(), which decodes
 * the bytes and asks for a repaint.
 */
#include "features/calls/share_thumbnail.h"

#include <QPainter>

namespace kavru::calls {

namespace {

constexpr int kThumbnailWidth = 640;

}  // namespace

ShareThumbnail::ShareThumbnail(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void ShareThumbnail::setBox(ShareBoxFacade* box) {
    if (box_ == box) return;
    disconnect(states_);
    box_ = box;
    if (box_) states_ = connect(box_, &ShareBoxFacade::stateChanged, this, &ShareThumbnail::reload);
    emit sourceChanged();
    reload();
}

void ShareThumbnail::setSourceId(const QString& sourceId) {
    if (sourceId_ == sourceId) return;
    sourceId_ = sourceId;
    emit sourceChanged();
    reload();
}

void ShareThumbnail::reload() {
    const QByteArray bytes = box_ ? box_->thumbnailOf(sourceId_) : QByteArray();
    // The box signals for changes of many kinds, such as a new pick, so equal bytes end here
    // without another decode.
    if (bytes == bytes_) return;
    bytes_ = bytes;
    const bool wasShown = shown();
    // Empty or unreadable bytes give a null image of width 0, which skips the scaling and makes
    // shown() false.
    QImage decoded = QImage::fromData(bytes_);
    if (decoded.width() > kThumbnailWidth) decoded = decoded.scaledToWidth(kThumbnailWidth, Qt::SmoothTransformation);
    image_ = decoded;
    if (wasShown != shown()) emit shownChanged();
    update();
}

void ShareThumbnail::paint(QPainter* painter) {
    if (image_.isNull()) return;
    // A 640 × 360 picture in a 200 × 200 item becomes 200 × 112.5, with 43.75 left free above and
    // below.
    const QSizeF fitted = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image_);
}

}  // namespace kavru::calls
