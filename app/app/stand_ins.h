#pragma once

// Stand-ins for services the program has no real implementation of yet,
// each of the shape its callers use. The composition root registers them;
// the area that builds the real service replaces its registration and
// deletes its stand-in here.

#include "features/shell/shell_ports.h"

namespace kavru {

class ServiceRegistry;

// No session to end: nothing ever signs out.
class IdleSessionExit final : public shell::SessionExit {
public:
    Observable<bool>& signingOut() override { return signingOut_; }
    void requestSignOut() override;

private:
    Observable<bool> signingOut_{false};
};

// The application is never seen returning to the front.
class NoResumeEvents final : public shell::ResumeEvents {
public:
    Subscription onResumed(std::function<void()>) override { return {}; }
};

void registerStandIns(ServiceRegistry& registry);

}  // namespace kavru
