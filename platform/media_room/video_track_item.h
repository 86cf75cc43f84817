// The Qt Quick item that paints a video track's newest frame: fitted by
// "contain" (whole, centred) or "coverTopBiased" (filled, cut more from the
// bottom than the top), optionally mirrored. Nothing is drawn without a
// frame, so whatever lies beneath (a black box) shows.
#pragma once

#include "platform/media_room/video_fit.h"
#include "platform/media_room/video_track.h"

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>

namespace kavru::media_room {

class VideoTrackItem : public QQuickItem {
    Q_OBJECT
    // A `VideoTrack`; anything else shows nothing.
    Q_PROPERTY(QObject* track READ track WRITE setTrack NOTIFY trackChanged)
    Q_PROPERTY(QString fit READ fit WRITE setFit NOTIFY fitChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY frameChanged)

public:
    explicit VideoTrackItem(QQuickItem* parent = nullptr);

    QObject* track() const { return track_; }
    void setTrack(QObject* track);
    QString fit() const { return fit_; }
    void setFit(const QString& fit);
    bool mirrored() const { return mirrored_; }
    void setMirrored(bool mirrored);
    bool hasFrame() const { return !frame_.isNull(); }

    // Registers the item in a QML module as "VideoTrackItem".
    static void registerIn(const char* uri);

Q_SIGNALS:
    void trackChanged();
    void fitChanged();
    void mirroredChanged();
    void frameChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void takeFrame();

    QPointer<VideoTrack> track_;
    QMetaObject::Connection frames_;
    QMetaObject::Connection gone_;
    QString fit_ = QStringLiteral("contain");
    bool mirrored_ = false;
    // Copied from the track on the item's thread, read while painting.
    QImage frame_;
    bool frameDirty_ = false;
};

}  // namespace kavru::media_room
