#pragma once

// What the shell's screens need of services that other areas own. Each is
// the smallest shape a screen calls; the owners implement them and the
// composition root hands them in.

#include "base/stream/observable.h"
#include "base/stream/subscription.h"

#include <QCoroTask>

#include <functional>

namespace kavru::shell {

// The session as the suspended page sees it: whether a sign-out runs, and
// the request to sign out.
class SessionExit {
public:
    virtual ~SessionExit() = default;
    virtual Observable<bool>& signingOut() = 0;
    virtual void requestSignOut() = 0;
};

// The one check whether the suspension has been lifted (it lifts it and
// starts the socket again when so).
class SuspensionCheck {
public:
    virtual ~SuspensionCheck() = default;
    virtual QCoro::Task<> recheck() = 0;
};

// Every return of the application to the front (the lifecycle's resumed).
class ResumeEvents {
public:
    virtual ~ResumeEvents() = default;
    virtual Subscription onResumed(std::function<void()> onResume) = 0;
};

}  // namespace kavru::shell
