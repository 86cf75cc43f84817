#pragma once
// The capture-path processor: the one object through which the host reaches
// the engine, and the processor the capture path calls with every frame.

#include "noise_suppression/core/engine.h"
#include "noise_suppression/realtime.h"
#include "platform/audio_capture/capture_hook.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavru::ns {

struct HighCheckAnswer {
    bool passed = false;
    double burstMeanMs = 0;
    int64_t pacedLate = 0;
    double pacedWorstMs = 0;
    std::string build;
    // "realtime" when the paced run had real-time scheduling, else "normal".
    std::string priority;
};

// What the channel plugin uses of the processor.
class NoiseSuppressionProcessor {
public:
    virtual ~NoiseSuppressionProcessor() = default;
    virtual bool available() = 0;
    virtual bool attached() const = 0;
    virtual bool prepareHighWithWeights(const std::vector<uint8_t>& weights) = 0;
    virtual std::optional<std::string> engineBuild() = 0;
    // Runs the self-check on a thread of its own, asking for real-time
    // scheduling before the paced run; `completion` is called on that thread
    // with the answer, or nothing when no model is installed.
    virtual void checkHighWithCompletion(std::function<void(std::optional<HighCheckAnswer>)> completion) = 0;
    virtual int setLevel(int level) = 0;
    virtual bool setGainDb(double db) = 0;
    virtual double gainDb() = 0;
    virtual uint64_t framesLimited() = 0;
    virtual int runningLevel() = 0;
    virtual uint64_t dropsOfKind(int kind) = 0;
    virtual bool injectHighFault(int kind) = 0;
    virtual bool clearHighFault() = 0;
    virtual uint64_t framesFilteredAtLevel(int level) = 0;
    virtual uint64_t framesSkipped() = 0;
};

class KavruNsProcessor final : public NoiseSuppressionProcessor, public platform::CaptureProcessor {
public:
    KavruNsProcessor(Engine& engine, platform::CaptureHookSlot& hook, RealtimeScheduling& realtime)
        : engine_(engine), hook_(hook), realtime_(realtime) {}

    // The process's processor over the process's engine and capture hook.
    static KavruNsProcessor& shared();

    bool available() override;
    bool attached() const override { return attached_; }
    bool prepareHighWithWeights(const std::vector<uint8_t>& weights) override;
    std::optional<std::string> engineBuild() override;
    void checkHighWithCompletion(std::function<void(std::optional<HighCheckAnswer>)> completion) override;
    int setLevel(int level) override;
    bool setGainDb(double db) override;
    double gainDb() override { return engine_.gain(); }
    uint64_t framesLimited() override { return engine_.framesLimited(); }
    int runningLevel() override;
    uint64_t dropsOfKind(int kind) override { return engine_.drops(kind); }
    bool injectHighFault(int kind) override { return engine_.injectGuardTrip(kind) == 0; }
    bool clearHighFault() override;
    uint64_t framesFilteredAtLevel(int level) override { return engine_.framesFiltered(level); }
    uint64_t framesSkipped() override { return engine_.framesSkipped(); }

    // The capture hook (capture thread).
    void initialize(int sampleRate, int channels) override {}
    void process(platform::CaptureAudioBuffer& buffer) override;
    void release() override {}

private:
    void attach();

    Engine& engine_;
    platform::CaptureHookSlot& hook_;
    RealtimeScheduling& realtime_;
    bool attached_ = false;  // main thread only
};

}  // namespace kavru::ns
