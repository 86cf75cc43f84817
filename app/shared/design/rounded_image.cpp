#include "shared/design/rounded_image.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kavru {

RoundedImage::RoundedImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RoundedImage::setBytes(const QByteArray& bytes) {
    if (bytes == bytes_) return;
    bytes_ = bytes;
    image_ = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
    emit bytesChanged();
    update();
}

void RoundedImage::setSource(const QString& source) {
    if (source == source_) return;
    source_ = source;
    QString path = source;
    if (path.startsWith(QLatin1String("qrc:"))) path = path.mid(3);
    // Only the program's own resources: never a file or network address.
    image_ = path.startsWith(u':') ? QImage(path) : QImage();
    emit bytesChanged();
    update();
}

void RoundedImage::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, radius_)) return;
    radius_ = radius;
    emit radiusChanged();
    update();
}

void RoundedImage::paint(QPainter* painter) {
    if (image_.isNull()) return;
    const QRectF box = boundingRect();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath path;
    if (radius_ < 0)
        path.addEllipse(box);
    else
        path.addRoundedRect(box, radius_, radius_);
    painter->setClipPath(path);
    // Cover: scale to fill the box, crop the overflow around the centre.
    const QSizeF size = image_.size();
    const double scale = std::max(box.width() / size.width(), box.height() / size.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    const QRectF sourceRect((size.width() - shown.width()) / 2, (size.height() - shown.height()) / 2, shown.width(),
                            shown.height());
    painter->drawImage(box, image_, sourceRect);
}

}  // namespace kavru
