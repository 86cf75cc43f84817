#include "shared/thread/rounded_picture.h"

#include "core/media/images.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <utility>

namespace kavru::thread {

RoundedPicture::RoundedPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    const auto resized = [this] {
        const bool before = failed_;
        load();
        if (failed_ != before) emit failedChanged();
        update();
    };
    connect(this, &QQuickItem::widthChanged, this, resized);
    connect(this, &QQuickItem::heightChanged, this, resized);
}

void RoundedPicture::setPath(const QString& path) {
    if (path == path_) return;
    path_ = path;
    image_ = QImage();
    loadedFor_ = QSize();
    const bool before = std::exchange(failed_, false);
    emit pathChanged();
    load();
    if (failed_ != before) emit failedChanged();
    update();
}

void RoundedPicture::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, radius_)) return;
    radius_ = radius;
    emit radiusChanged();
    update();
}

void RoundedPicture::load() {
    if (path_.isEmpty() || width() <= 0 || height() <= 0) return;
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize bounds = media::boundsForBox(width(), height(), ratio);
    // A bigger box than the one decoded for needs a sharper copy.
    if (!image_.isNull() && loadedFor_.width() >= bounds.width() && loadedFor_.height() >= bounds.height()) return;
    QImageReader reader(path_);
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    if (!natural.isValid() || static_cast<int64_t>(natural.width()) * natural.height() > media::kMaxDecodePixels) {
        failed_ = true;
    } else {
        // Scaled to cover the bounds, never above the natural size.
        const QSize cover = natural.scaled(bounds, Qt::KeepAspectRatioByExpanding);
        if (cover.width() < natural.width()) reader.setScaledSize(cover);
        image_ = reader.read();
        failed_ = image_.isNull();
        loadedFor_ = bounds;
    }
}

void RoundedPicture::paint(QPainter* painter) {
    if (image_.isNull()) return;
    const QRectF box(0, 0, width(), height());
    QPainterPath clip;
    clip.addRoundedRect(box, radius_, radius_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    // Cover: the largest centred part of the picture with the box's shape.
    const QSizeF cut = box.size().scaled(image_.size(), Qt::KeepAspectRatio);
    const QRectF from((image_.width() - cut.width()) / 2, (image_.height() - cut.height()) / 2, cut.width(),
                      cut.height());
    painter->drawImage(box, image_, from);
}

}  // namespace kavru::thread
