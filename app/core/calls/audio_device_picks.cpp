/*
 * Connects the device lists, the stored choices and the room service. Lists are fetched anew on
 * each request, and the tick is worked out against the list the caller passes in. A pick goes to
 * room_ and changes nothing here; chosen_ follows when one of the two choice services reports a
 * change.
 */
#include "core/calls/audio_device_picks.h"

namespace kavru::calls {
namespace {

template <class Device>
std::vector<Device> withoutDefaultEntries(std::vector<Device> devices) {
    // An absent id already stands for the system default, so such entries would offer it twice.
    // Ids "", "default" and "usb1" leave just "usb1", and the order is kept.
    std::erase_if(devices,
                  [](const Device& device) { return device.id.isEmpty() || device.id == QStringLiteral("default"); });
    return devices;
}

template <class Device>
std::optional<QString> tickedAmong(const std::optional<QString>& chosen, const std::vector<Device>& devices) {
    // A chosen device that is not in the list, such as an unplugged one, gives no tick, but the
    // stored choice is left as it is.
    if (!chosen) return std::nullopt;
    for (const Device& device : devices) {
        if (device.id == *chosen) return chosen;
    }
    return std::nullopt;
}

}  // namespace

AudioDevicePicks::AudioDevicePicks(MicrophoneDevices& microphones, SpeakerDevices& speakers,
                                   ChosenMicrophoneService& microphone, ChosenSpeakerService& speaker, RoomMedia& room)
    : microphones_(microphones),
      speakers_(speakers),
      microphone_(microphone),
      speaker_(speaker),
      room_(room),
      chosen_(ChosenAudioDevices{microphone.deviceId(), speaker.deviceId()}) {
    // The callbacks capture this and write chosen_. subscriptions_ is declared last, so it is
    // destroyed before chosen_.
    subscriptions_ += microphone_.observable().changes().listen([this](const auto&) { chosenChanged(); });
    subscriptions_ += speaker_.observable().changes().listen([this](const auto&) { chosenChanged(); });
}

void AudioDevicePicks::chosenChanged() {
    // Reads both ids whichever service reported, so the pair is replaced as a whole.
    chosen_.set(ChosenAudioDevices{microphone_.deviceId(), speaker_.deviceId()});
}

QCoro::Task<std::vector<MicrophoneDevice>> AudioDevicePicks::microphones() {
    std::vector<MicrophoneDevice> devices;
    try {
        // Both the call and the wait are inside the try, so a failure of either gives an empty
        // list.
        auto listing = microphones_.audioInputs();
        devices = co_await std::move(listing);
    } catch (...) {
        co_return std::vector<MicrophoneDevice>{};
    }
    co_return withoutDefaultEntries(std::move(devices));
}

QCoro::Task<std::vector<SpeakerDevice>> AudioDevicePicks::speakers() {
    std::vector<SpeakerDevice> devices;
    try {
        auto listing = speakers_.audioOutputs();
        devices = co_await std::move(listing);
    } catch (...) {
        co_return std::vector<SpeakerDevice>{};
    }
    co_return withoutDefaultEntries(std::move(devices));
}

std::optional<QString> AudioDevicePicks::tickedMicrophone(const std::vector<MicrophoneDevice>& devices) const {
    return tickedAmong(microphone_.deviceId(), devices);
}

std::optional<QString> AudioDevicePicks::tickedSpeaker(const std::vector<SpeakerDevice>& devices) const {
    return tickedAmong(speaker_.deviceId(), devices);
}

QCoro::Task<ChoiceOutcome> AudioDevicePicks::pickMicrophone(std::optional<QString> id) {
    MicrophoneChoice choice;
    choice.deviceId = std::move(id);
    return room_.choose(choice);
}

QCoro::Task<ChoiceOutcome> AudioDevicePicks::pickSpeaker(std::optional<QString> id) {
    SpeakerChoice choice;
    choice.deviceId = std::move(id);
    return room_.choose(choice);
}

}  // namespace kavru::calls
