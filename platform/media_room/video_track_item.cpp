#include "platform/media_room/video_track_item.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QtQml/qqml.h>

namespace kavru::media_room {

VideoTrackItem::VideoTrackItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void VideoTrackItem::registerIn(const char* uri) {
    qmlRegisterType<VideoTrackItem>(uri, 1, 0, "VideoTrackItem");
}

void VideoTrackItem::setTrack(QObject* track) {
    auto* videoTrack = qobject_cast<VideoTrack*>(track);
    if (videoTrack == track_) return;
    QObject::disconnect(frames_);
    QObject::disconnect(gone_);
    track_ = videoTrack;
    if (track_) {
        frames_ = connect(track_, &VideoTrack::frameChanged, this, &VideoTrackItem::takeFrame);
        // A track that goes takes its picture with it.
        gone_ = connect(track_, &QObject::destroyed, this, [this] {
            track_ = nullptr;
            takeFrame();
            Q_EMIT trackChanged();
        });
    }
    takeFrame();
    Q_EMIT trackChanged();
}

void VideoTrackItem::setFit(const QString& fit) {
    if (fit == fit_) return;
    fit_ = fit;
    update();
    Q_EMIT fitChanged();
}

void VideoTrackItem::setMirrored(bool mirrored) {
    if (mirrored == mirrored_) return;
    mirrored_ = mirrored;
    update();
    Q_EMIT mirroredChanged();
}

void VideoTrackItem::takeFrame() {
    const bool had = hasFrame();
    frame_ = track_ ? track_->frame() : QImage();
    frameDirty_ = true;
    update();
    if (had || hasFrame()) Q_EMIT frameChanged();
}

void VideoTrackItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

QSGNode* VideoTrackItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    const auto placement = placeVideo(size(), frame_.size(), videoFitNamed(fit_));
    if (!placement) {
        delete node;
        frameDirty_ = true;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        frameDirty_ = true;
    }
    if (frameDirty_) {
        // The node deletes the texture it replaces.
        node->setTexture(window()->createTextureFromImage(frame_));
        frameDirty_ = false;
    }
    node->setFiltering(QSGTexture::Linear);
    node->setRect(placement->target);
    node->setSourceRect(placement->source);
    node->setTextureCoordinatesTransform(mirrored_ ? QSGImageNode::MirrorHorizontally : QSGImageNode::NoTransform);
    return node;
}

}  // namespace kavru::media_room
