#pragma once

// A `SoundPlayer` over libmpv. The bundled sound is copied once per process
// into a private temporary folder and played from there, since the player is
// confined to local files.

#include "core/calls/sound_player.h"

#include <memory>
#include <optional>

namespace kavru::media {
class MpvPlayer;
}  // namespace kavru::media

namespace kavru::calls {

// The local copy of the bundled asset (":/" + asset); none when the asset
// does not exist or cannot be copied.
std::optional<QString> localSoundFile(const QString& asset);

class MpvSoundPlayer final : public SoundPlayer {
public:
    // None when libmpv cannot start; `silent` sends the sound nowhere.
    static std::unique_ptr<MpvSoundPlayer> create(bool silent = false);
    ~MpvSoundPlayer() override;

    QCoro::Task<> setLooping(bool looping) override;
    QCoro::Task<> setSource(QString asset) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> resume() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> play(QString asset) override;
    QCoro::Task<> release() override;

private:
    explicit MpvSoundPlayer(std::unique_ptr<media::MpvPlayer> player);
    media::MpvPlayer& player();
    void load(const QString& asset, bool paused);

    std::unique_ptr<media::MpvPlayer> player_;
};

// A sound player that does nothing, for when libmpv cannot start.
class SilentSoundPlayer final : public SoundPlayer {
public:
    QCoro::Task<> setLooping(bool) override { co_return; }
    QCoro::Task<> setSource(QString) override { co_return; }
    QCoro::Task<> setVolume(double) override { co_return; }
    QCoro::Task<> resume() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<> play(QString) override { co_return; }
    QCoro::Task<> release() override { co_return; }
};

// A libmpv player, or a silent one when libmpv cannot start, made when it is
// first used.
std::unique_ptr<SoundPlayer> makeSoundPlayer();

}  // namespace kavru::calls
