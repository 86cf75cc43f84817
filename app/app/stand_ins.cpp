#include "app/stand_ins.h"

#include "base/registry/service_registry.h"
#include "features/chat/chat_adapters.h"
#include "features/settings/camera_card.h"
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

// A room nobody is in.
class EmptyRoomView final : public calls::RoomVolumeView {
public:
    const calls::RoomPresence& presence() const override { return presence_; }
    Stream<calls::RoomPresence>& presenceChanges() override { return changes_; }
    QCoro::Task<std::set<QString>> setParticipantVolume(QString, double) override { co_return std::set<QString>{}; }

private:
    calls::RoomPresence presence_;
    Stream<calls::RoomPresence> changes_;
};

// A voice channel's lease that never takes the room.
class NoChannelLease final : public calls::ChannelLease {
public:
    QCoro::Task<void> up() override {
        throw std::runtime_error("there is no media room for voice channels");
        co_return;
    }
    QCoro::Task<calls::LeaseEnd> ended() override { return ending_.future(); }
    Stream<bool>& reconnecting() override { return reconnecting_; }
    Stream<std::monostate>& restarted() override { return restarted_; }
    Stream<std::monostate>& localShareEnded() override { return shareEnded_; }
    QCoro::Task<bool> setMuted(bool muted) override { co_return muted; }
    QCoro::Task<void> setDeafened(bool) override { co_return; }
    QCoro::Task<void> setOwnKey(SecureBytes, int64_t) override { co_return; }
    void setRemoteKey(const QString&, const SecureBytes&, int64_t) override {}
    void checkUnlockedSound(const calls::OccupantKinds&) override {}
    QCoro::Task<void> startCamera() override {
        throw std::runtime_error("there is no camera for voice channels");
        co_return;
    }
    QCoro::Task<void> stopCamera() override { co_return; }
    QCoro::Task<void> release() override {
        if (!ending_.isCompleted()) ending_.complete(calls::LeaseEnd{calls::LeaseEndKind::released});
        co_return;
    }
    calls::RoomVolumeView& volumeView() override { return view_; }

private:
    EmptyRoomView view_;
    Completer<calls::LeaseEnd> ending_;
    Stream<bool> reconnecting_;
    Stream<std::monostate> restarted_;
    Stream<std::monostate> shareEnded_;
};

class NoShareRunner final : public voice::ShareRunner {
public:
    QCoro::Task<voice::LocalShareState> askForBox(voice::LocalShareState share) override { co_return share; }
    QCoro::Task<voice::LocalShareState> enumerateMonitors(voice::LocalShareState share) override { co_return share; }
    Subscription followPictures(const voice::LocalShareState&,
                                std::function<void(const voice::SharePictures&)>) override {
        return {};
    }
    QCoro::Task<voice::LocalShareState> start(voice::LocalShareState share, QString, voice::ShareQuality,
                                              bool) override {
        co_return share;
    }
    QCoro::Task<voice::LocalShareState> switchMonitor(voice::LocalShareState share, QString) override {
        co_return share;
    }
    QCoro::Task<voice::LocalShareState> changeQuality(voice::LocalShareState share, voice::ShareQuality) override {
        co_return share;
    }
    QCoro::Task<voice::LocalShareState> setSound(voice::LocalShareState share, bool) override { co_return share; }
    QCoro::Task<voice::LocalShareState> stop(voice::LocalShareState share) override { co_return share; }
};

}  // namespace

std::shared_ptr<calls::ChannelLease> NoChannelRooms::joinChannel(const QString&, int64_t, const calls::OccupantKinds&,
                                                                 const SecureBytes&) {
    return std::make_shared<NoChannelLease>();
}

std::unique_ptr<voice::ShareRunner> NoShareRunners::runnerFor(calls::ChannelLease&) {
    return std::make_unique<NoShareRunner>();
}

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
    // The voice channels' room and screen share, not composed yet.
    registry.registerLazySingleton<calls::ChannelRooms>([] { return std::make_unique<NoChannelRooms>(); });
    registry.registerLazySingleton<voice::ShareRunners>([] { return std::make_unique<NoShareRunners>(); });

    // The call engine's microphone loop. No media room: no loop.
    registry.registerLazySingleton<NoAudioDevices>([] { return std::make_unique<NoAudioDevices>(); });
    registry.registerAlias<calls::MicrophoneLoopbacks, NoAudioDevices>();
    // No media room: device choices are stored for later, and the talk gate
    // goes nowhere.
    registry.registerLazySingleton<IdleRoomMedia>([](ServiceRegistry& r) {
        return std::make_unique<IdleRoomMedia>(r.get<NoiseSuppressionService>(), r.get<ChosenMicrophoneService>(),
                                               r.get<ChosenSpeakerService>());
    });
    registry.registerAlias<calls::RoomMedia, IdleRoomMedia>();
    registry.registerAlias<calls::RoomMediaTalk, IdleRoomMedia>();

    // The chat. No member fetch: a group opened without a stored member list
    // leaves its senders unnamed. Replaced by a fetch over the conversation
    // services' members (stored through the face directory) when the group
    // member work lands.
    registry.registerLazySingleton<chat::GroupMembers>([] { return std::make_unique<chat::NoGroupMembers>(); });
}

}  // namespace kavru
