/*
 * Paints a picture cropped to a rounded box or an ellipse, from encoded bytes or a program
 * resource. Bytes go through decode(), which asks the shared picture store for an image at the
 * item's pixel size and gets it at once if it is kept there, otherwise through a callback; show()
 * then swaps the image and repaints. Changes of size, pixel ratio and detail lead back to
 * decode(), and the generation number lets a late answer to an older request be dropped.
 */
#include "shared/design/rounded_image.h"

#include "shared/design/avatar_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace kavru {

RoundedImage::RoundedImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RoundedImage::setBytes(const QByteArray& bytes) {
    if (bytes == bytes_) return;
    bytes_ = bytes;
    // Another picture: nothing of the last one stays on screen.
    wanted_ = false;
    show(QImage());
    emit bytesChanged();
    decode();
}

void RoundedImage::setSource(const QString& source) {
    if (source == source_) return;
    source_ = source;
    QString path = source;
    // "qrc:/a.png" becomes ":/a.png", the form in which QImage opens resources.
    if (path.startsWith(QLatin1String("qrc:"))) path = path.mid(3);
    // Only the program's own resources: never a file or network address.
    ++generation_;
    // Without bytes decode() returns at once, so a later resize does not replace the resource
    // picture.
    bytes_.clear();
    wanted_ = false;
    show(path.startsWith(u':') ? QImage(path) : QImage());
    emit bytesChanged();
}

void RoundedImage::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, radius_)) return;
    radius_ = radius;
    emit radiusChanged();
    update();
}

void RoundedImage::setDetail(qreal detail) {
    if (qFuzzyCompare(detail, detail_)) return;
    detail_ = detail;
    emit detailChanged();
    decode();
}

void RoundedImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) decode();
}

void RoundedImage::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) decode();
}

void RoundedImage::show(const QImage& image) {
    if (image.isNull() && image_.isNull()) return;
    image_ = image;
    emit decodedChanged();
    update();
}

void RoundedImage::decode() {
    if (bytes_.isEmpty()) return;
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // A detail below 1 counts as 1. At ratio 1.5 and detail 2 an item 40 wide asks for 120 pixels.
    const double scale = ratio * std::max<qreal>(1.0, detail_);
    const QSize bounds(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale)));
    if (bounds.isEmpty()) return;
    // This size was already asked for; new bytes get past this test because setBytes() clears
    // wanted_.
    if (wanted_ && bounds == wantedBounds_) return;
    wanted_ = true;
    wantedBounds_ = bounds;
    // Counted up even when the store has the picture, so an earlier request still on its way
    // cannot replace it.
    const int generation = ++generation_;
    if (const std::optional<QImage> kept = AvatarPictures::shared().find(bytes_, bounds)) {
        show(*kept);
        return;
    }
    // The picture shown so far (of another size) stays until this one is there.
    AvatarPictures::shared().request(bytes_, bounds, this, [this, generation](const QImage& image) {
        if (generation == generation_) show(image);
    });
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
    // An image of 200 by 100 in a box of 50 by 50 gives scale 0.5 and a shown part of 100 by 100,
    // taken from x = 50.
    const double scale = std::max(box.width() / size.width(), box.height() / size.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    const QRectF sourceRect((size.width() - shown.width()) / 2, (size.height() - shown.height()) / 2, shown.width(),
                            shown.height());
    painter->drawImage(box, image_, sourceRect);
}

}  // namespace kavru
