// A camera's picture on its own (the settings' test picture): the camera's
// source converted onto a `VideoTrack`, its pipeline started and ended on
// the media thread.
#pragma once

#include "platform/media_room/media_thread.h"
#include "platform/media_room/video_track.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

typedef struct _GstElement GstElement;

namespace kavru::media_room {

// Makes the element that captures the camera `deviceId` (empty: the
// system's first camera); throws when it cannot. Called on the media
// thread.
using CameraSourceMaker = std::function<GstElement*(const QString& deviceId)>;

// The V4L2 camera at the device path.
CameraSourceMaker v4l2CameraSource();

// A camera that would not start; `refused` when the system denies access.
class CameraStartFailed : public std::runtime_error {
public:
    CameraStartFailed(const std::string& what, bool refused) : std::runtime_error(what), refused_(refused) {}
    bool refused() const { return refused_; }

private:
    bool refused_;
};

// Whether a camera's error text says access was refused.
bool cameraRefusalText(const std::string& text);

class CameraPicture {
public:
    // Throws `CameraStartFailed` when the camera will not start.
    static QCoro::Task<std::unique_ptr<CameraPicture>> open(MediaThread& thread, CameraSourceMaker source,
                                                            QString deviceId);
    // Stops the camera.
    ~CameraPicture();
    CameraPicture(const CameraPicture&) = delete;
    CameraPicture& operator=(const CameraPicture&) = delete;

    VideoTrack& track() { return *track_; }
    bool stopped() const { return stopped_; }
    // Ends the pipeline on the media thread; the track keeps its last frame.
    void stop();

private:
    struct Pipeline;
    CameraPicture(MediaThread& thread, std::unique_ptr<VideoTrack> track, std::shared_ptr<Pipeline> pipeline);

    MediaThread& thread_;
    std::unique_ptr<VideoTrack> track_;
    std::shared_ptr<Pipeline> pipeline_;
    bool stopped_ = false;
};

}  // namespace kavru::media_room
