/*
 * Forwards each sound call to a player that is built on first need. Calls that set up or start a
 * sound go through player(), which makes the real one once and keeps it, while stop() and
 * release() only touch one that already exists. After release() nothing new is made, and player()
 * throws into the awaiting caller.
 */
#include "core/calls/lazy_sound_player.h"

#include <stdexcept>

namespace kavru::calls {

LazySoundPlayer::LazySoundPlayer(std::function<std::unique_ptr<SoundPlayer>()> make) : make_(std::move(make)) {}

SoundPlayer& LazySoundPlayer::player() {
    if (released_) throw std::runtime_error("the sound player was released");
    // When the maker returns nothing or throws, player_ stays null, so the next call tries again.
    if (!player_) {
        player_ = make_();
        if (!player_) throw std::runtime_error("no sound player could be made");
    }
    return *player_;
}

QCoro::Task<> LazySoundPlayer::setLooping(bool looping) {
    auto setting = player().setLooping(looping);
    co_await std::move(setting);
}

QCoro::Task<> LazySoundPlayer::setSource(QString asset) {
    auto setting = player().setSource(std::move(asset));
    co_await std::move(setting);
}

QCoro::Task<> LazySoundPlayer::setVolume(double volume) {
    auto setting = player().setVolume(volume);
    co_await std::move(setting);
}

QCoro::Task<> LazySoundPlayer::resume() {
    auto resuming = player().resume();
    co_await std::move(resuming);
}

QCoro::Task<> LazySoundPlayer::stop() {
    if (!player_) co_return;
    auto stopping = player_->stop();
    co_await std::move(stopping);
}

QCoro::Task<> LazySoundPlayer::play(QString asset) {
    auto playing = player().play(std::move(asset));
    co_await std::move(playing);
}

QCoro::Task<> LazySoundPlayer::release() {
    // Set before the check below, so a player never made cannot be made later either.
    released_ = true;
    if (!player_) co_return;
    auto releasing = player_->release();
    co_await std::move(releasing);
}

}  // namespace kavru::calls
