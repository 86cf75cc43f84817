#include "noise_suppression/processor.h"

#include <pthread.h>

#include <thread>

namespace kavru::ns {

KavruNsProcessor& KavruNsProcessor::shared() {
    static KavruNsProcessor* const processor =
        new KavruNsProcessor(Engine::shared(), platform::CaptureHookSlot::process(), RealtimeScheduling::desktop());
    return *processor;
}

bool KavruNsProcessor::available() {
    return engine_.load() == 1 && hook_.adapter() != nullptr;
}

bool KavruNsProcessor::prepareHighWithWeights(const std::vector<uint8_t>& weights) {
    return engine_.prepareHigh(weights.data(), weights.size()) == 0;
}

std::optional<std::string> KavruNsProcessor::engineBuild() {
    char build[80];
    if (engine_.engineBuild(build, sizeof build) != 0) {
        return std::nullopt;
    }
    return std::string(build);
}

void KavruNsProcessor::checkHighWithCompletion(std::function<void(std::optional<HighCheckAnswer>)> completion) {
    Engine& engine = engine_;
    RealtimeScheduling& realtime = realtime_;
    std::thread([&engine, &realtime, completion = std::move(completion)] {
        // Linux allows 15 characters in a thread name.
        pthread_setname_np(pthread_self(), "kavru.highcheck");
        bool realtimeGranted = false;
        KavruHighCheck result{};
        const int checked = engine.checkHigh(&result, [&](double burstMeanMs) {
            // A burst over the limit fails whatever the paced run does, and a
            // real-time thread that long without a pause could be stopped
            // by the system's limit on real-time CPU time.
            if (highCheckPasses(0, burstMeanMs)) {
                realtimeGranted = realtime.makeThisThreadRealtime();
            }
        });
        if (checked != 0) {
            completion(std::nullopt);
            return;
        }
        completion(HighCheckAnswer{result.passed == 1, result.burst_mean_ms, result.paced_late, result.paced_worst_ms,
                                   std::string(result.build), realtimeGranted ? "realtime" : "normal"});
    }).detach();
}

void KavruNsProcessor::attach() {
    if (attached_) {
        return;
    }
    if (platform::CapturePostProcessing* adapter = hook_.adapter()) {
        adapter->addProcessor(*this);
        attached_ = true;
    }
}

int KavruNsProcessor::setLevel(int level) {
    if (!available()) {
        return -1;
    }
    const int requested = engine_.setLevel(level);
    if (requested < 0) {
        return -1;
    }
    if (requested != 0) {
        attach();
    }
    return requested;
}

bool KavruNsProcessor::setGainDb(double db) {
    if (!available() || engine_.setGain(db) != 0) {
        return false;
    }
    if (db > 0) {
        attach();
    }
    return true;
}

// The read-outs do not load the engine: before anything asked for it to be
// available they answer as an engine that is not loaded.
int KavruNsProcessor::runningLevel() {
    return engine_.isLoaded() ? engine_.running() : -1;
}

bool KavruNsProcessor::clearHighFault() {
    if (!engine_.isLoaded()) {
        return false;
    }
    engine_.clearFault();
    return true;
}

void KavruNsProcessor::process(platform::CaptureAudioBuffer& buffer) {
    const int count = buffer.channelCount() < 2 ? buffer.channelCount() : 2;
    float* channels[2] = {nullptr, nullptr};
    for (int c = 0; c < count; ++c) {
        channels[c] = buffer.channel(c);
    }
    engine_.process(channels, count, buffer.frameCount());
}

}  // namespace kavru::ns
