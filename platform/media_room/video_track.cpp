#include "platform/media_room/video_track.h"

#include <QMetaObject>

namespace kavru::media_room {

void VideoFrameFeed::offer(QImage frame) {
    std::lock_guard lock(mutex_);
    if (!track_) return;
    pending_ = std::move(frame);
    if (wakePosted_) return;
    wakePosted_ = true;
    // The track cannot go while the lock is held: its destructor takes it.
    VideoTrack* track = track_;
    QMetaObject::invokeMethod(
        track, [track] { track->takeNewest(); }, Qt::QueuedConnection);
}

VideoTrack::VideoTrack(QObject* parent) : QObject(parent) {
    std::lock_guard lock(feed_->mutex_);
    feed_->track_ = this;
}

VideoTrack::~VideoTrack() {
    std::lock_guard lock(feed_->mutex_);
    feed_->track_ = nullptr;
    feed_->pending_ = QImage();
}

void VideoTrack::takeNewest() {
    {
        std::lock_guard lock(feed_->mutex_);
        feed_->wakePosted_ = false;
        if (feed_->pending_.isNull()) return;
        frame_ = std::move(feed_->pending_);
        feed_->pending_ = QImage();
    }
    Q_EMIT frameChanged();
}

}  // namespace kavru::media_room
