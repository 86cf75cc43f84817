#pragma once

// The desktop's call tones: one player for the ring and the ringback, which
// loop, and one for the one-shot tones. Loop starts and stops run one after
// the other; a start that another start or a stop overtook leaves the player
// alone. No operation fails: every player failure is swallowed, and a missing
// sound only means silence.

#include "core/calls/call_tones.h"
#include "core/calls/sound_player.h"

#include "base/async/lifetime.h"
#include "base/async/serial_chain.h"

#include <memory>
#include <optional>

namespace kavru::calls {

inline constexpr const char* kRingAsset = "audio/ring.wav";
inline constexpr const char* kRingbackAsset = "audio/ringback.wav";
inline constexpr double kRingVolume = 0.35;
inline constexpr double kRingbackVolume = 0.3;
inline constexpr double kOneShotVolume = 0.3;

// "audio/call_" + the tone's word + ".wav".
QString callToneAsset(CallTone tone);

class AssetCallTones final : public CallTones {
public:
    AssetCallTones(std::unique_ptr<SoundPlayer> loops, std::unique_ptr<SoundPlayer> oneShots);

    QCoro::Task<void> ring(QString callId) override;
    QCoro::Task<void> stopRing(QString callId) override;
    QCoro::Task<void> ringback(bool video) override;
    QCoro::Task<void> stopRingback() override;
    QCoro::Task<void> play(CallTone tone) override;
    QCoro::Task<void> settle() override;
    QCoro::Task<void> release() override;

    // The loop that should be playing now.
    const std::optional<QString>& wantedLoop() const { return wanted_; }

private:
    QCoro::Task<void> startLoop(QString asset, double volume);
    QCoro::Task<void> stopLoop(QString asset);
    QCoro::Task<void> startStep(QString asset, double volume);
    QCoro::Task<void> stopStep();

    std::unique_ptr<SoundPlayer> loops_;
    std::unique_ptr<SoundPlayer> oneShots_;
    std::optional<QString> wanted_;
    SerialChain chain_;
    Lifetime lifetime_;
};

}  // namespace kavru::calls
