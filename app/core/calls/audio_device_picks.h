#pragma once

// The microphone and speaker that calls and voice rooms use: the device
// lists, the entry to tick, a pick handed to the room lease service (which
// stores it and moves a live room to it), and the live room's microphone
// level. `DefaultMicPermissionGateway` is the call controller's view of the
// microphone permission: the desktop asks for it itself when capture starts,
// and has no privacy pane to open.

#include "core/calls/room_media_port.h"
#include "core/settings/audio_prefs.h"

#include "base/stream/observable.h"
#include "base/stream/subscription.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace kavru::calls {

struct MicrophoneDevice {
    QString id;
    QString label;
    bool operator==(const MicrophoneDevice&) const = default;
};

struct SpeakerDevice {
    QString id;
    QString label;
    bool operator==(const SpeakerDevice&) const = default;
};

// The media layer's audio inputs, in its order; may throw.
class MicrophoneDevices {
public:
    virtual ~MicrophoneDevices() = default;
    virtual QCoro::Task<std::vector<MicrophoneDevice>> audioInputs() = 0;
};

// The media layer's audio outputs, in its order; may throw.
class SpeakerDevices {
public:
    virtual ~SpeakerDevices() = default;
    virtual QCoro::Task<std::vector<SpeakerDevice>> audioOutputs() = 0;
};

// Both chosen device ids; none is the system default.
struct ChosenAudioDevices {
    std::optional<QString> microphone;
    std::optional<QString> speaker;
    bool operator==(const ChosenAudioDevices&) const = default;
};

class AudioDevicePicks {
public:
    AudioDevicePicks(MicrophoneDevices& microphones, SpeakerDevices& speakers, ChosenMicrophoneService& microphone,
                     ChosenSpeakerService& speaker, RoomMedia& room);
    AudioDevicePicks(const AudioDevicePicks&) = delete;
    AudioDevicePicks& operator=(const AudioDevicePicks&) = delete;

    // The devices without the entries whose id is "default" or empty; a list
    // that cannot be read is empty.
    QCoro::Task<std::vector<MicrophoneDevice>> microphones();
    QCoro::Task<std::vector<SpeakerDevice>> speakers();

    // The chosen id when one of `devices` has it; none ticks the system
    // default.
    std::optional<QString> tickedMicrophone(const std::vector<MicrophoneDevice>& devices) const;
    std::optional<QString> tickedSpeaker(const std::vector<SpeakerDevice>& devices) const;

    // None picks the system default.
    QCoro::Task<ChoiceOutcome> pickMicrophone(std::optional<QString> id);
    QCoro::Task<ChoiceOutcome> pickSpeaker(std::optional<QString> id);

    Stream<double>& microphoneLevels() { return room_.microphoneLevels(); }
    // Changes whenever either chosen id changes.
    Observable<ChosenAudioDevices>& chosen() { return chosen_; }
    // The desktop offers a speaker list.
    static constexpr bool speakersChoosable() { return true; }

private:
    void chosenChanged();

    MicrophoneDevices& microphones_;
    SpeakerDevices& speakers_;
    ChosenMicrophoneService& microphone_;
    ChosenSpeakerService& speaker_;
    RoomMedia& room_;
    Observable<ChosenAudioDevices> chosen_;
    SubscriptionBag subscriptions_;
};

class MicPermissionGateway {
public:
    virtual ~MicPermissionGateway() = default;
    virtual QCoro::Task<bool> requestMicPermission() = 0;
    virtual QCoro::Task<> openMicSettings() = 0;
    virtual bool micSettingsReachable() const = 0;
};

// The system asks for the microphone itself when capture starts, and there
// is no privacy pane to open: granted at once, no settings button.
class DefaultMicPermissionGateway final : public MicPermissionGateway {
public:
    QCoro::Task<bool> requestMicPermission() override { co_return true; }
    QCoro::Task<> openMicSettings() override { co_return; }
    bool micSettingsReachable() const override { return false; }
};

}  // namespace kavru::calls
