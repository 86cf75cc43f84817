#pragma once

// The application window as the signed-in services see it: whether it is
// focused, visible without focus or hidden, each change, and the state
// asked of the window itself (the cheap answer can lag behind a window
// manager that was not heard from).

#include "base/stream/subscription.h"
#include "core/social/presence_sync.h"

#include <QCoroTask>

#include <functional>

namespace kavru::social {

class WindowStates {
public:
    virtual ~WindowStates() = default;
    virtual WindowState windowState() const = 0;
    virtual Subscription onWindowState(std::function<void(WindowState)> listener) = 0;
    virtual QCoro::Task<WindowState> confirmedWindowState() = 0;
};

}  // namespace kavru::social
