#pragma once
// The capture path's post-processing hook: processors added to its adapter
// are called on the audio capture thread with every microphone frame.

#include <atomic>
#include <vector>

namespace kavru::platform {

// One capture frame: per channel, 32-bit float samples in 16-bit scale
// (full scale +-32768), changed in place.
class CaptureAudioBuffer {
public:
    virtual ~CaptureAudioBuffer() = default;
    virtual int channelCount() const = 0;
    virtual int frameCount() const = 0;
    virtual float* channel(int index) = 0;
};

// Called by the capture path on its capture thread.
class CaptureProcessor {
public:
    virtual ~CaptureProcessor() = default;
    virtual void initialize(int sampleRate, int channels) = 0;
    virtual void process(CaptureAudioBuffer& buffer) = 0;
    virtual void release() = 0;
};

// The capture path's post-processing adapter.
class CapturePostProcessing {
public:
    virtual ~CapturePostProcessing() = default;
    // The processor must outlive the capture path.
    virtual void addProcessor(CaptureProcessor& processor) = 0;
};

// Where the media path puts its adapter; empty while the media path offers
// none. One per process (`process()`); tests make their own.
class CaptureHookSlot {
public:
    CapturePostProcessing* adapter() const { return adapter_.load(std::memory_order_acquire); }
    void install(CapturePostProcessing* adapter) { adapter_.store(adapter, std::memory_order_release); }

    static CaptureHookSlot& process();

private:
    std::atomic<CapturePostProcessing*> adapter_{nullptr};
};

// A capture path for tests: keeps the processors and hands them frames.
class FakeCapturePath final : public CapturePostProcessing {
public:
    void addProcessor(CaptureProcessor& processor) override { processors_.push_back(&processor); }
    // Calls every processor with the buffer, as the capture thread would.
    void deliver(CaptureAudioBuffer& buffer) {
        for (CaptureProcessor* p : processors_) {
            p->process(buffer);
        }
    }
    size_t processorCount() const { return processors_.size(); }

private:
    std::vector<CaptureProcessor*> processors_;
};

// A buffer over separate channel vectors, for tests.
class VectorAudioBuffer final : public CaptureAudioBuffer {
public:
    explicit VectorAudioBuffer(std::vector<std::vector<float>> channels) : channels_(std::move(channels)) {}
    int channelCount() const override { return static_cast<int>(channels_.size()); }
    int frameCount() const override { return channels_.empty() ? 0 : static_cast<int>(channels_[0].size()); }
    float* channel(int index) override { return channels_[index].data(); }
    const std::vector<float>& samples(int index) const { return channels_[index]; }

private:
    std::vector<std::vector<float>> channels_;
};

}  // namespace kavru::platform
