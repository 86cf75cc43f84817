#include "platform/notifications/fake_notification_facility.h"

#include <stdexcept>
#include <utility>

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
    if (holdShows) {
        auto gate = showGate_.future();
        co_await std::move(gate);
    }
    if (failShows) throw std::runtime_error("show failed");
    if (refusePictures && !request.picturePath.isEmpty()) throw NotificationRefused("picture refused");
    current[request.id] = std::move(request);
    co_return;
}

void FakeNotificationFacility::releaseShows() {
    holdShows = false;
    auto gate = std::exchange(showGate_, Completer<void>());
    gate.complete();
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
