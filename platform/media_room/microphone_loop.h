// The microphone heard on the speaker through the rooms' own audio paths:
// the chosen input through the capture path (the capture processing
// included; no echo cancelling, as what plays is the microphone's own sound)
// straight into the playback on the chosen speaker, at a volume, with the
// level of what is captured. Pipeline work runs on the media thread; answers come on the
// thread that made the media thread.
#pragma once

#include "platform/media_room/media_thread.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

namespace kavru::media_room {

// Makes the loop's input element (a source of raw audio).
using LoopInputMaker = std::function<GstElement*()>;

class MicrophoneLoop {
public:
    // `arrived` runs once, on the owner's thread, when the first captured
    // frame reaches the playback.
    MicrophoneLoop(MediaThread& thread, LoopInputMaker input, QString speaker, std::function<void()> arrived);
    // Stops the loop (waits for the media thread).
    ~MicrophoneLoop();
    MicrophoneLoop(const MicrophoneLoop&) = delete;
    MicrophoneLoop& operator=(const MicrophoneLoop&) = delete;

    // Builds and starts the loop; fails when the microphone or the speaker
    // will not open.
    QCoro::Task<void> start();
    // The captured level of the latest 10 ms, 0 to 1.
    double level() const;
    // 0 (silent) to 10.
    QCoro::Task<void> setVolume(double volume);
    // Moves the playback to the listed speaker `deviceId` ("" the system
    // default); fails with the move's error, the loop playing where it did.
    QCoro::Task<void> moveSpeaker(QString deviceId);

private:
    struct State;
    MediaThread& thread_;
    std::shared_ptr<State> state_;
};

}  // namespace kavru::media_room
