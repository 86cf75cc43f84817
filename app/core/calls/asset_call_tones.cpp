/*
 * Drives two sound players through awaited steps: one for the looping ring and ringback, one for
 * the one-shot tones. A loop start or stop changes wanted_ at once and only then queues its player
 * work on chain_, so a queued start can find that wanted_ has moved on. One-shot tones and release
 * skip that queue and go straight to the players.
 */
#include "core/calls/asset_call_tones.h"

#include "base/async/guarded.h"

namespace kavru::calls {
namespace {

// Waits for a player step and forgets any failure of it.
QCoro::Task<void> swallowPlayerFailure(QCoro::Task<> step) {
    try {
        co_await std::move(step);
    } catch (...) {}
}

// One player step on behalf of the tones: its failure is forgotten, and the
// tones gone meanwhile end the sequence there.
QCoro::Task<void> tonePlayerStep(LifetimeGuard guard, QCoro::Task<> step) {
    // The catch-all sits inside the guard, so only the player's failure is swallowed; whatever
    // guarded raises still reaches the calling sequence.
    auto quiet = swallowPlayerFailure(std::move(step));
    auto owned = guarded(std::move(guard), std::move(quiet));
    co_await std::move(owned);
}

}  // namespace

QString callToneAsset(CallTone tone) {
    return QStringLiteral("audio/call_") + callToneWord(tone) + QStringLiteral(".wav");
}

AssetCallTones::AssetCallTones(std::unique_ptr<SoundPlayer> loops, std::unique_ptr<SoundPlayer> oneShots)
    : loops_(std::move(loops)), oneShots_(std::move(oneShots)) {}

QCoro::Task<void> AssetCallTones::ring(QString /*callId*/) {
    return startLoop(QString::fromLatin1(kRingAsset), kRingVolume);
}

QCoro::Task<void> AssetCallTones::stopRing(QString /*callId*/) {
    return stopLoop(QString::fromLatin1(kRingAsset));
}

QCoro::Task<void> AssetCallTones::ringback(bool /*video*/) {
    return startLoop(QString::fromLatin1(kRingbackAsset), kRingbackVolume);
}

QCoro::Task<void> AssetCallTones::stopRingback() {
    return stopLoop(QString::fromLatin1(kRingbackAsset));
}

QCoro::Task<void> AssetCallTones::startLoop(QString asset, double volume) {
    // Set before the step is queued, so that a start already under way sees the change. With
    // ring() and then stopRing() while the ring is loading, wanted_ is empty when the source is
    // ready and the start returns before resume().
    wanted_ = asset;
    return chain_.enqueue([this, asset, volume] { return startStep(asset, volume); });
}

QCoro::Task<void> AssetCallTones::startStep(QString asset, double volume) {
    // Members are read again after every wait below, so each step gets a copy of the guard.
    const LifetimeGuard guard = lifetime_.guard();
    {
        auto step = tonePlayerStep(guard, loops_->setLooping(true));
        co_await std::move(step);
    }
    {
        auto step = tonePlayerStep(guard, loops_->setSource(asset));
        co_await std::move(step);
    }
    // A stop or another start came while the source was loading.
    if (wanted_ != asset) co_return;
    {
        auto step = tonePlayerStep(guard, loops_->setVolume(volume));
        co_await std::move(step);
    }
    {
        auto step = tonePlayerStep(guard, loops_->resume());
        co_await std::move(step);
    }
}

QCoro::Task<void> AssetCallTones::stopLoop(QString asset) {
    // A stop only counts for the loop that is wanted now. After ring() and then ringback(), a late
    // stopRing() finds the ringback asset here and leaves it playing.
    if (wanted_ != asset) return settle();
    wanted_.reset();
    return chain_.enqueue([this] { return stopStep(); });
}

QCoro::Task<void> AssetCallTones::stopStep() {
    {
        // Needs no lifetime guard, because no member is used after the wait.
        auto step = swallowPlayerFailure(loops_->stop());
        co_await std::move(step);
    }
}

QCoro::Task<void> AssetCallTones::play(CallTone tone) {
    const LifetimeGuard guard = lifetime_.guard();
    {
        auto step = tonePlayerStep(guard, oneShots_->setLooping(false));
        co_await std::move(step);
    }
    {
        auto step = tonePlayerStep(guard, oneShots_->setVolume(kOneShotVolume));
        co_await std::move(step);
    }
    {
        auto step = tonePlayerStep(guard, oneShots_->play(callToneAsset(tone)));
        co_await std::move(step);
    }
}

QCoro::Task<void> AssetCallTones::settle() {
    co_return;
}

QCoro::Task<void> AssetCallTones::release() {
    const LifetimeGuard guard = lifetime_.guard();
    {
        auto step = tonePlayerStep(guard, loops_->release());
        co_await std::move(step);
    }
    {
        auto step = tonePlayerStep(guard, oneShots_->release());
        co_await std::move(step);
    }
}

}  // namespace kavru::calls
