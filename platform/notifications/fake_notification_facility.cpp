#include "platform/notifications/fake_notification_facility.h"

#include <stdexcept>

namespace kavru::platform {

QCoro::Task<void> FakeNotificationFacility::initialize(std::vector<NotificationCategory> cats,
                                                       NotificationResponseHandler onResponse) {
    ++initializeCount;
    categories = std::move(cats);
    handler_ = std::move(onResponse);
    co_return;
}

QCoro::Task<void> FakeNotificationFacility::show(NotificationRequest request) {
    shows.push_back(request);
    if (failShows) throw std::runtime_error("show failed");
    if (refusePictures && !request.picturePath.isEmpty()) throw NotificationRefused("picture refused");
    current[request.id] = std::move(request);
    co_return;
}

QCoro::Task<std::vector<ShownNotification>> FakeNotificationFacility::shown() {
    if (failShownList) throw std::runtime_error("list failed");
    std::vector<ShownNotification> out;
    for (const auto& [id, request] : current) out.push_back({id, request.title, request.body});
    co_return out;
}

QCoro::Task<void> FakeNotificationFacility::cancel(int id) {
    cancels.push_back(id);
    if (failCancel) throw std::runtime_error("cancel failed");
    current.erase(id);
    co_return;
}

QCoro::Task<void> FakeNotificationFacility::cancelAll() {
    ++cancelAllCount;
    if (failCancel) throw std::runtime_error("cancel failed");
    current.clear();
    co_return;
}

QCoro::Task<std::optional<NotificationResponse>> FakeNotificationFacility::launchResponse() {
    const std::optional<NotificationResponse> kept = launch;
    co_return kept;
}

QCoro::Task<void> FakeNotificationFacility::respond(NotificationResponse response) {
    if (!handler_) co_return;
    auto handler = handler_;
    co_await handler(std::move(response));
}

}  // namespace kavru::platform
