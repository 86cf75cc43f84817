#include "core/calls/system_audio_devices.h"

#include "platform/media_room/media_devices.h"

namespace kavru::calls {

QCoro::Task<std::vector<MicrophoneDevice>> SystemAudioDevices::audioInputs() {
    auto reading = devices_.lists();
    const media_room::MediaDeviceLists lists = co_await std::move(reading);
    std::vector<MicrophoneDevice> out;
    for (const media_room::MediaDevice& device : lists.microphones) out.push_back({device.id, device.label});
    co_return out;
}

QCoro::Task<std::vector<SpeakerDevice>> SystemAudioDevices::audioOutputs() {
    auto reading = devices_.lists();
    const media_room::MediaDeviceLists lists = co_await std::move(reading);
    std::vector<SpeakerDevice> out;
    for (const media_room::MediaDevice& device : lists.speakers) out.push_back({device.id, device.label});
    co_return out;
}

}  // namespace kavru::calls
