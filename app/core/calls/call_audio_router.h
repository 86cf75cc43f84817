#pragma once

// Where a call's sound goes. Calls on the desktop have no audio routes to
// switch: `NoCallAudioRouter` is the desktop's router.

#include "base/stream/stream.h"

#include <QCoroTask>

#include <optional>
#include <vector>

namespace kavru::calls {

enum class CallAudioRoute { earpiece, speaker, wiredHeadset, bluetooth };

struct CallAudioRouteState {
    CallAudioRoute current = CallAudioRoute::speaker;
    std::vector<CallAudioRoute> available;
    bool operator==(const CallAudioRouteState&) const = default;
};

class CallAudioRouter {
public:
    virtual ~CallAudioRouter() = default;
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<> stop() = 0;
    // None when there is no route to tell.
    virtual QCoro::Task<std::optional<CallAudioRouteState>> read() = 0;
    // The route now in use.
    virtual QCoro::Task<CallAudioRoute> setRoute(CallAudioRoute route) = 0;
    virtual Stream<CallAudioRouteState>& changes() = 0;
};

class NoCallAudioRouter final : public CallAudioRouter {
public:
    QCoro::Task<> start() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<std::optional<CallAudioRouteState>> read() override { co_return std::nullopt; }
    QCoro::Task<CallAudioRoute> setRoute(CallAudioRoute route) override { co_return route; }
    Stream<CallAudioRouteState>& changes() override { return changes_; }

private:
    Stream<CallAudioRouteState> changes_;
};

}  // namespace kavru::calls
