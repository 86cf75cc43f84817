/*
 * Asks for the media device lists anew on each request and turns the microphones or speakers into
 * the caller's device type.
 */
#include "core/calls/system_audio_devices.h"

#include "platform/media_room/media_devices.h"

namespace kavru::calls {

namespace {

// `Device` must be brace-constructible from an id and a label in that order; the listed order is
// kept, and an empty list stays empty.
template <class Device>
std::vector<Device> audioDevicesOf(const std::vector<media_room::MediaDevice>& listed) {
    std::vector<Device> out;
    for (const media_room::MediaDevice& device : listed) out.push_back({device.id, device.label});
    return out;
}

}  // namespace

QCoro::Task<std::vector<MicrophoneDevice>> SystemAudioDevices::audioInputs() {
    auto reading = devices_.lists();
    const media_room::MediaDeviceLists lists = co_await std::move(reading);
    co_return audioDevicesOf<MicrophoneDevice>(lists.microphones);
}

QCoro::Task<std::vector<SpeakerDevice>> SystemAudioDevices::audioOutputs() {
    auto reading = devices_.lists();
    const media_room::MediaDeviceLists lists = co_await std::move(reading);
    co_return audioDevicesOf<SpeakerDevice>(lists.speakers);
}

}  // namespace kavru::calls
