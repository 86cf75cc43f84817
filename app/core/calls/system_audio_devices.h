#pragma once

// The microphones and speakers of this machine, as the device monitor lists
// them, for the device lists of calls, voice rooms and the settings.

#include "core/calls/audio_device_picks.h"

namespace kavru::media_room {
class MediaDevices;
}  // namespace kavru::media_room

namespace kavru::calls {

class SystemAudioDevices final : public MicrophoneDevices, public SpeakerDevices {
public:
    explicit SystemAudioDevices(media_room::MediaDevices& devices) : devices_(devices) {}

    QCoro::Task<std::vector<MicrophoneDevice>> audioInputs() override;
    QCoro::Task<std::vector<SpeakerDevice>> audioOutputs() override;

private:
    media_room::MediaDevices& devices_;
};

}  // namespace kavru::calls
