#include "shared/design/bounded_image_item.h"

#include "core/media/bounded_image.h"
#include "core/media/images.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQuickWindow>
#include <QtConcurrent/QtConcurrentRun>

namespace kavru {

BoundedImage::BoundedImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void BoundedImage::setPath(const QString& path) {
    if (path == path_) return;
    path_ = path;
    emit pathChanged();
    load();
}

void BoundedImage::setCover(bool cover) {
    if (cover == cover_) return;
    cover_ = cover;
    emit coverChanged();
    load();
}

void BoundedImage::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, radius_)) return;
    radius_ = radius;
    emit radiusChanged();
    update();
}

void BoundedImage::setBox(const QSizeF& box) {
    if (box == box_) return;
    box_ = box;
    emit boxChanged();
    load();
}

void BoundedImage::setSynchronous(bool synchronous) {
    if (synchronous == synchronous_) return;
    synchronous_ = synchronous;
    emit synchronousChanged();
}

void BoundedImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) load();
}

void BoundedImage::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) load();
}

void BoundedImage::show(const QImage& image, bool failed) {
    image_ = image;
    failed_ = failed;
    emit stateChanged();
    update();
}

void BoundedImage::load() {
    if (path_.isEmpty()) {
        ++generation_;
        wantedPath_.clear();
        if (!image_.isNull() || failed_) show(QImage(), false);
        return;
    }
    const QSizeF box = box_.isEmpty() ? size() : box_;
    if (box.isEmpty()) return;
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize bounds = media::boundsForBox(box.width(), box.height(), ratio);
    if (path_ == wantedPath_ && bounds == wantedBounds_ && cover_ == wantedCover_) return;
    // A copy decoded at least this large for the same file serves a box
    // that shrank; a larger box needs a sharper one.
    if (path_ == wantedPath_ && cover_ == wantedCover_ && !image_.isNull() && wantedBounds_.width() >= bounds.width() &&
        wantedBounds_.height() >= bounds.height())
        return;
    wantedPath_ = path_;
    wantedBounds_ = bounds;
    wantedCover_ = cover_;
    const int generation = ++generation_;
    const media::BoundedImageKey key{path_, bounds, cover_};
    if (const std::optional<QImage> kept = media::BoundedImageCache::shared().find(key)) {
        show(*kept, false);
        return;
    }
    if (synchronous_) {
        const QImage decoded = media::decodeBoundedFile(path_, bounds, cover_);
        media::BoundedImageCache::shared().insert(key, decoded);
        show(decoded, decoded.isNull());
        return;
    }
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key, generation] {
        watcher->deleteLater();
        const QImage decoded = watcher->result();
        // Only the newest request is shown; an older one still fills the cache.
        if (!decoded.isNull()) media::BoundedImageCache::shared().insert(key, decoded);
        if (generation != generation_) return;
        show(decoded, decoded.isNull());
    });
    const QString path = path_;
    const bool cover = cover_;
    watcher->setFuture(
        QtConcurrent::run([path, bounds, cover] { return media::decodeBoundedFile(path, bounds, cover); }));
}

void BoundedImage::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    const QRectF box(0, 0, width(), height());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (radius_ > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, radius_, radius_);
        painter->setClipPath(clip);
    } else {
        painter->setClipRect(box);
    }
    if (cover_) {
        // The largest centred part of the picture with the box's shape.
        const QSizeF cut = box.size().scaled(image_.size(), Qt::KeepAspectRatio);
        const QRectF from((image_.width() - cut.width()) / 2, (image_.height() - cut.height()) / 2, cut.width(),
                          cut.height());
        painter->drawImage(box, image_, from);
        return;
    }
    const QSizeF shown = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height());
    painter->drawImage(target, image_);
}

}  // namespace kavru
