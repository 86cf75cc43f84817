#pragma once

// A sound player made when a sound is first set up or played: each libmpv
// player starts threads and loads its configuration, and the call and
// shortcut tones are made with the program although most sessions never
// ring. Stopping or releasing a player never made does nothing.

#include "core/calls/sound_player.h"

#include <functional>
#include <memory>

namespace kavru::calls {

class LazySoundPlayer final : public SoundPlayer {
public:
    explicit LazySoundPlayer(std::function<std::unique_ptr<SoundPlayer>()> make);

    QCoro::Task<> setLooping(bool looping) override;
    QCoro::Task<> setSource(QString asset) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> resume() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> play(QString asset) override;
    QCoro::Task<> release() override;

    // Whether the player behind it has been made.
    bool made() const { return player_ != nullptr; }

private:
    SoundPlayer& player();

    std::function<std::unique_ptr<SoundPlayer>()> make_;
    std::unique_ptr<SoundPlayer> player_;
    bool released_ = false;
};

}  // namespace kavru::calls
