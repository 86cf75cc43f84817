#pragma once

// The settings page's microphone test: the chosen microphone, through the
// same capture path as rooms (noise suppression included), sent over a
// loop inside the device and played on the chosen speaker, with a level
// meter. It never runs while a call or voice room is held or being taken,
// and stops by itself when one starts.

#include "core/calls/audio_device_picks.h"
#include "core/calls/noise_suppression_engine.h"
#include "core/calls/room_media_port.h"
#include "core/settings/audio_prefs.h"

#include "base/async/lifetime.h"
#include "base/stream/observable.h"
#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace kavru::calls {

inline constexpr int64_t kMicrophoneLevelEveryMs = 100;
inline constexpr int64_t kMicrophoneArrivalMs = 5000;
inline constexpr double kMicrophoneTestMaxVolume = 10.0;

// One loop of the captured microphone to a receiver in the same process,
// played on the selected speaker. Any step may throw.
class MicrophoneLoopback {
public:
    virtual ~MicrophoneLoopback() = default;
    // Negotiates the two ends.
    virtual QCoro::Task<> connect() = 0;
    // Completes when the receiver's track has arrived.
    virtual QCoro::Task<> arrived() = 0;
    // The received level, 0 to 1.
    virtual QCoro::Task<double> level() = 0;
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual QCoro::Task<> close() = 0;
};

// What the test needs of the room runtime.
class MicrophoneLoopbacks {
public:
    virtual ~MicrophoneLoopbacks() = default;
    // Captures the device (none: the system default) with the rooms'
    // capture options; throws when the microphone will not open.
    virtual QCoro::Task<std::unique_ptr<MicrophoneLoopback>> open(std::optional<QString> deviceId) = 0;
    virtual QCoro::Task<> selectSpeaker(QString deviceId) = 0;
};

class MicrophoneTest {
public:
    MicrophoneTest(NoiseSuppressionEngine& engine, NoiseSuppressionService& noiseSuppression,
                   ChosenMicrophoneService& microphone, ChosenSpeakerService& speaker, OutputVolumeService& output,
                   MicrophoneDevices& microphones, MicrophoneLoopbacks& runtime, RoomMedia& room, Clock& clock);
    MicrophoneTest(const MicrophoneTest&) = delete;
    MicrophoneTest& operator=(const MicrophoneTest&) = delete;

    QCoro::Task<> start();
    QCoro::Task<> stop();

    Observable<bool>& running() { return running_; }
    // True after a start that did not work, until the next start.
    Observable<bool>& failed() { return failed_; }
    // A call or voice room is held or being taken.
    Observable<bool>& blocked() { return room_.busy(); }
    Stream<double>& levels() { return levels_; }

private:
    void wire();
    QCoro::Task<> open();
    QCoro::Task<> close();
    QCoro::Task<> applySound(MicrophoneLoopback& loop);
    QCoro::Task<> waitForArrival(std::shared_ptr<MicrophoneLoopback> loop);
    QCoro::Task<bool> listed(QString deviceId);
    QCoro::Task<> tick();
    QCoro::Task<> moveSound();

    NoiseSuppressionEngine& engine_;
    NoiseSuppressionService& noiseSuppression_;
    ChosenMicrophoneService& microphone_;
    ChosenSpeakerService& speaker_;
    OutputVolumeService& output_;
    MicrophoneDevices& microphones_;
    MicrophoneLoopbacks& runtime_;
    RoomMedia& room_;
    Clock& clock_;
    Observable<bool> running_{false};
    Observable<bool> failed_{false};
    Stream<double> levels_;
    std::shared_ptr<MicrophoneLoopback> loopback_;
    TimerHandle levelTimer_;
    SubscriptionBag wired_;
    uint64_t generation_ = 0;
    bool ticking_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru::calls
