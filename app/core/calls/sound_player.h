#pragma once

// One audio player of short bundled sounds, as the call tones drive it. A
// sound is named by its asset path ("audio/ring.wav"), bundled as the
// resource ":/audio/ring.wav". Any step may fail; callers that must not fail
// swallow it.

#include <QCoroTask>
#include <QString>

namespace kavru::calls {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Whether the sound starts again from its beginning when it ends.
    virtual QCoro::Task<> setLooping(bool looping) = 0;
    // Loads the asset, paused at its beginning.
    virtual QCoro::Task<> setSource(QString asset) = 0;
    // A fraction of full scale, 0 to 1.
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual QCoro::Task<> resume() = 0;
    // Stops and unloads what plays.
    virtual QCoro::Task<> stop() = 0;
    // Loads the asset and plays it from its beginning.
    virtual QCoro::Task<> play(QString asset) = 0;
    // Ends the player; nothing works after it.
    virtual QCoro::Task<> release() = 0;
};

}  // namespace kavru::calls
