#include "app/stand_ins.h"

#include "base/registry/service_registry.h"
#include "core/calls/room_video.h"
#include "features/chat/chat_adapters.h"
#include "features/settings/camera_card.h"
#include "features/shell/shell_routes.h"

#include <stdexcept>

namespace kavru {

namespace {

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

std::unique_ptr<voice::ShareRunner> NoShareRunners::runnerFor(calls::ChannelLease&) {
    return std::make_unique<NoShareRunner>();
}

QCoro::Task<std::unique_ptr<calls::MicrophoneLoopback>> NoAudioDevices::open(std::optional<QString>) {
    throw std::runtime_error("there is no media layer to capture the microphone");
    co_return std::unique_ptr<calls::MicrophoneLoopback>();
}

void registerStandIns(ServiceRegistry& registry) {
    // The voice channels' screen share, not composed yet.
    registry.registerLazySingleton<voice::ShareRunners>([] { return std::make_unique<NoShareRunners>(); });

    // The call engine's microphone loop. No media room: no loop.
    registry.registerLazySingleton<NoAudioDevices>([] { return std::make_unique<NoAudioDevices>(); });
    registry.registerAlias<calls::MicrophoneLoopbacks, NoAudioDevices>();
    registry.registerLazySingleton<calls::ShareSounds>([] { return std::make_unique<NoShareSounds>(); });
    // The rooms' pictures: no room hands its video tracks over yet.
    registry.registerLazySingleton<calls::RoomVideos>([] { return std::make_unique<calls::NoRoomVideos>(); });

    // The chat. No member fetch: a group opened without a stored member list
    // leaves its senders unnamed. Replaced by a fetch over the conversation
    // services' members (stored through the face directory) when the group
    // member work lands.
    registry.registerLazySingleton<chat::GroupMembers>([] { return std::make_unique<chat::NoGroupMembers>(); });
}

}  // namespace kavru
