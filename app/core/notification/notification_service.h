#pragma once

// The notification side of a signed-in session: the facility is initialised
// once per process at the first session start, and the notification whose
// click launched the program is kept until a restored session opens it (or
// an explicit sign-in forgets it). `ShownNotifications` withdraws everything
// shown when local data is erased or a session refresh is refused.

#include "base/async/lifetime.h"
#include "core/notification/notification_handler.h"

#include <functional>
#include <optional>

namespace kavru::notification {

class NotificationService {
public:
    explicit NotificationService(NotificationHandler& handler) : handler_(handler) {}

    QCoro::Task<void> initialize();
    // The "notifications" step of a session start.
    QCoro::Task<void> startSession() { return initialize(); }
    QCoro::Task<void> openLaunchNotification();
    void forgetLaunchNotification() { launch_.reset(); }
    QCoro::Task<void> stopSession() { co_return; }
    QCoro::Task<void> clearTokenForLogout(bool /*tellServer*/) { co_return; }

    bool initialized() const { return initialized_; }
    bool holdsLaunchNotification() const { return launch_.has_value(); }

private:
    NotificationHandler& handler_;
    bool initialized_ = false;
    std::optional<platform::NotificationResponse> launch_;
    Lifetime lifetime_;
};

class ShownNotifications {
public:
    explicit ShownNotifications(platform::NotificationFacility& facility) : facility_(facility) {}
    // Withdraws every notification shown; never fails.
    QCoro::Task<void> clearAll();

private:
    platform::NotificationFacility& facility_;
};

}  // namespace kavru::notification
