#pragma once

// Fakes of the services the shell's screens call, for the holders' tests
// and the views' tests alike.

#include "base/async/completer.h"
#include "features/shell/shell_ports.h"

#include <optional>

namespace kavru::shell::test {

class FakeSessionExit final : public SessionExit {
public:
    Observable<bool>& signingOut() override { return signingOut_; }
    void requestSignOut() override { ++requests; }
    int requests = 0;

private:
    Observable<bool> signingOut_{false};
};

// Each check waits until the test finishes it (or fails it).
class FakeSuspensionCheck final : public SuspensionCheck {
public:
    QCoro::Task<> recheck() override {
        ++started;
        pending_.emplace();
        auto waiting = pending_->future();
        co_await waiting;
    }
    bool running() const { return pending_.has_value(); }
    void finish() { std::exchange(pending_, std::nullopt)->complete(); }
    void fail() { std::exchange(pending_, std::nullopt)->fail(std::make_exception_ptr(std::runtime_error("offline"))); }
    int started = 0;

private:
    std::optional<Completer<void>> pending_;
};

class FakeResumeEvents final : public ResumeEvents {
public:
    Subscription onResumed(std::function<void()> onResume) override {
        return resumed.listen([onResume](const int&) { onResume(); });
    }
    Stream<int> resumed;
};

}  // namespace kavru::shell::test
