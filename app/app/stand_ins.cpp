#include "app/stand_ins.h"

#include "base/registry/service_registry.h"
#include "features/chat/chat_adapters.h"
#include "features/shell/shell_routes.h"

#include <stdexcept>

namespace kavru {

QCoro::Task<bool> NoCallSignals::sendInvite(QString, QString, QString, SecureBytes, bool) {
    throw std::runtime_error("the call signalling is not composed");
    co_return false;
}

QCoro::Task<void> NoCallSignals::sendOwnKey(QString, QString, int64_t, QString, SecureBytes) {
    throw std::runtime_error("the call signalling is not composed");
    co_return;
}

void NoCallSignals::sendCallControl(const QString&, const QString&, const QString&, calls::CallControlType) {
    throw std::runtime_error("the call signalling is not composed");
}

namespace {

// A lease that never takes the room: it fails to come up and never ends.
class NoCallLease final : public calls::CallLease {
public:
    QCoro::Task<void> up() override {
        throw std::runtime_error("there is no media room for calls");
        co_return;
    }
    QCoro::Task<calls::LeaseEnd> ended() override { return ending_.future(); }
    Stream<bool>& reconnecting() override { return reconnecting_; }
    bool isMuted() const override { return false; }
    QCoro::Task<bool> setMuted(bool) override { co_return false; }
    void setRemoteKey(const QString&, int64_t, const SecureBytes&, int64_t) override {}
    QCoro::Task<void> release() override { co_return; }

private:
    Completer<calls::LeaseEnd> ending_;
    Stream<bool> reconnecting_;
};

}  // namespace

std::shared_ptr<calls::CallLease> NoCallRooms::joinCall(const QString&, const QString&, const SecureBytes&) {
    return std::make_shared<NoCallLease>();
}

QCoro::Task<void> NoCallRooms::startCamera(QString) {
    throw std::runtime_error("there is no camera for calls");
    co_return;
}

QCoro::Task<calls::ChoiceOutcome> IdleRoomMedia::choose(calls::DeviceChoice choice) {
    if (const auto* level = std::get_if<calls::NoiseSuppressionChoice>(&choice)) {
        auto storing = noiseSuppression_.setLevel(level->level);
        co_await std::move(storing);
    } else if (const auto* microphone = std::get_if<calls::MicrophoneChoice>(&choice)) {
        auto storing = microphone_.setDeviceId(microphone->deviceId);
        co_await std::move(storing);
    } else if (const auto* speaker = std::get_if<calls::SpeakerChoice>(&choice)) {
        auto storing = speaker_.setDeviceId(speaker->deviceId);
        co_await std::move(storing);
    }
    co_return calls::ChoiceOutcome::onlyRemembered;
}

QCoro::Task<std::unique_ptr<calls::MicrophoneLoopback>> NoAudioDevices::open(std::optional<QString>) {
    throw std::runtime_error("there is no media layer to capture the microphone");
    co_return std::unique_ptr<calls::MicrophoneLoopback>();
}

void registerStandIns(ServiceRegistry& registry) {
    // The call controller's signalling and room, not composed yet.
    registry.registerLazySingleton<calls::CallSignals>([] { return std::make_unique<NoCallSignals>(); });
    registry.registerLazySingleton<calls::CallRooms>([] { return std::make_unique<NoCallRooms>(); });
    // No voice rooms: the shell's voice bar never shows one.
    registry.registerLazySingleton<shell::VoiceRoomWatch>([] { return std::make_unique<shell::NoVoiceRoom>(); });

    // The call engine's devices and room. No media layer: no devices, no
    // microphone loop.
    registry.registerLazySingleton<NoAudioDevices>([] { return std::make_unique<NoAudioDevices>(); });
    registry.registerAlias<calls::MicrophoneDevices, NoAudioDevices>();
    registry.registerAlias<calls::SpeakerDevices, NoAudioDevices>();
    registry.registerAlias<calls::MicrophoneLoopbacks, NoAudioDevices>();
    // No media room: device choices are stored for later, and the talk gate
    // goes nowhere.
    registry.registerLazySingleton<IdleRoomMedia>([](ServiceRegistry& r) {
        return std::make_unique<IdleRoomMedia>(r.get<NoiseSuppressionService>(), r.get<ChosenMicrophoneService>(),
                                               r.get<ChosenSpeakerService>());
    });
    registry.registerAlias<calls::RoomMedia, IdleRoomMedia>();
    registry.registerAlias<calls::RoomMediaTalk, IdleRoomMedia>();
    // What the mute and deafen shortcuts reach in a voice room: no voice
    // controller with a microphone yet.
    registry.registerLazySingleton<calls::VoiceRoomToggles>([] { return std::make_unique<NoVoiceRoomToggles>(); });

    // The chat. No member fetch: a group opened without a stored member list
    // leaves its senders unnamed. Replaced by a fetch over the conversation
    // services' members (stored through the face directory) when the group
    // member work lands.
    registry.registerLazySingleton<chat::GroupMembers>([] { return std::make_unique<chat::NoGroupMembers>(); });
}

}  // namespace kavru
