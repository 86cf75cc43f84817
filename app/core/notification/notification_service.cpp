#include "core/notification/notification_service.h"

#include "base/async/guarded.h"
#include "base/log/error_text.h"
#include "base/log/log.h"

namespace kavru::notification {

QCoro::Task<void> NotificationService::initialize() {
    if (initialized_) co_return;
    auto guard = lifetime_.guard();
    co_await guarded(guard, handler_.initialize());
    auto launch = co_await guarded(guard, handler_.launchResponse());
    if (launch) launch_ = std::move(launch);
    initialized_ = true;
}

QCoro::Task<void> NotificationService::openLaunchNotification() {
    if (!launch_) co_return;
    platform::NotificationResponse response = std::move(*launch_);
    launch_.reset();
    co_await handler_.handleNotificationResponse(std::move(response));
}

QCoro::Task<void> ShownNotifications::clearAll() {
    try {
        co_await facility_.cancelAll();
    } catch (const std::exception&) {
        log::warning("Notifications", QStringLiteral("clearing the shown notifications failed: %1")
                                          .arg(log::errorText(std::current_exception())));
    }
}

}  // namespace kavru::notification
