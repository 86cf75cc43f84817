// A video track as the screens show it: the newest decoded or captured
// frame. Streaming threads offer frames through the track's feed; the
// track's own thread takes the newest one when it wakes. A frame not yet
// taken is replaced by the next, so nothing queues up behind a slow screen.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>

#include <memory>
#include <mutex>

namespace kavru::media_room {

class VideoTrack;

// The side of a track that streaming threads hold. It outlives its track
// safely: frames offered after the track has gone are dropped.
class VideoFrameFeed {
public:
    // Any thread. The frame must own its pixels (not wrap a buffer that is
    // released after the call).
    void offer(QImage frame);

private:
    friend class VideoTrack;
    std::mutex mutex_;
    QImage pending_;
    bool wakePosted_ = false;
    VideoTrack* track_ = nullptr;
};

class VideoTrack : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameChanged)

public:
    explicit VideoTrack(QObject* parent = nullptr);
    ~VideoTrack() override;

    const std::shared_ptr<VideoFrameFeed>& feed() const { return feed_; }
    // The newest frame taken; null before the first.
    const QImage& frame() const { return frame_; }
    QSize frameSize() const { return frame_.size(); }

Q_SIGNALS:
    void frameChanged();

private:
    friend class VideoFrameFeed;
    void takeNewest();

    std::shared_ptr<VideoFrameFeed> feed_ = std::make_shared<VideoFrameFeed>();
    QImage frame_;
};

}  // namespace kavru::media_room
