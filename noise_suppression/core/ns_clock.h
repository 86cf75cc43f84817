#pragma once
// The monotonic time the engine and its self-check read, in milliseconds.

namespace kavru::ns {

class NsClock {
public:
    virtual ~NsClock() = default;
    virtual double nowMs() = 0;
    // Busy-waits until the clock reads at least `ms`.
    virtual void spinUntil(double ms) = 0;
    // Sleeps until the clock reads at least `ms` (returns at once when past).
    virtual void sleepUntil(double ms) = 0;

    // The process's steady clock.
    static NsClock& steady();
};

// Time for tests: stands still until advanced; waiting moves it forward to
// the instant waited for. Each read first adds `msPerRead` (0 unless set),
// so that timed work appears to take that long.
class ManualNsClock final : public NsClock {
public:
    explicit ManualNsClock(double startMs = 1000.0) : now_(startMs) {}
    double nowMs() override {
        now_ += msPerRead_;
        return now_;
    }
    void spinUntil(double ms) override { now_ = ms > now_ ? ms : now_; }
    void sleepUntil(double ms) override { now_ = ms > now_ ? ms : now_; }
    void advance(double ms) { now_ += ms; }
    void setMsPerRead(double ms) { msPerRead_ = ms; }

private:
    double now_;
    double msPerRead_ = 0;
};

}  // namespace kavru::ns
