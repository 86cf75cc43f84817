#pragma once

// The microphone test's loop on the media layer: the chosen microphone
// through the rooms' capture path, played straight back on the speaker
// selected last (the system default until one is).

#include "core/calls/microphone_test.h"
#include "platform/media_room/microphone_loop.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kavru::calls {

// Makes the input of a microphone (none: the system default).
using LoopInputs = std::function<media_room::LoopInputMaker(std::optional<QString> deviceId)>;

// The system's capture (PulseAudio) at the chosen source.
media_room::LoopInputMaker systemLoopInput(std::optional<QString> deviceId);

class MediaMicrophoneLoopbacks final : public MicrophoneLoopbacks {
public:
    explicit MediaMicrophoneLoopbacks(media_room::MediaThread& thread, LoopInputs inputs = systemLoopInput);
    ~MediaMicrophoneLoopbacks() override;

    QCoro::Task<std::unique_ptr<MicrophoneLoopback>> open(std::optional<QString> deviceId) override;
    // "default" is the system default; moves the loop running now.
    QCoro::Task<> selectSpeaker(QString deviceId) override;

private:
    class Loopback;
    media_room::MediaThread& thread_;
    LoopInputs inputs_;
    // The speaker selected last ("" the system default).
    QString speaker_;
    // The loop opened last while it lives.
    Loopback* current_ = nullptr;
};

}  // namespace kavru::calls
