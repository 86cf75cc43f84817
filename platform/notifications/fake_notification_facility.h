#pragma once

// An in-memory notification facility for tests: it records every request,
// keeps what is "shown" by id, and can be told to refuse or to hold shows
// in flight.

#include "platform/notifications/notification_facility.h"

#include "base/async/completer.h"

#include <map>
#include <optional>
#include <vector>

namespace kavru::platform {

class FakeNotificationFacility final : public NotificationFacility {
public:
    QCoro::Task<void> initialize(std::vector<NotificationCategory> categories,
                                 NotificationResponseHandler onResponse) override;
    QCoro::Task<void> show(NotificationRequest request) override;
    QCoro::Task<std::vector<ShownNotification>> shown() override;
    QCoro::Task<void> cancel(int id) override;
    QCoro::Task<void> cancelAll() override;
    QCoro::Task<std::optional<NotificationResponse>> launchResponse() override;

    // Hands a response to the registered handler and waits for it.
    QCoro::Task<void> respond(NotificationResponse response);

    // What was asked, in order.
    std::vector<NotificationRequest> shows;
    std::vector<int> cancels;
    int cancelAllCount = 0;
    int initializeCount = 0;
    std::vector<NotificationCategory> categories;
    // What is shown now, by id.
    std::map<int, NotificationRequest> current;

    // Knobs.
    bool refusePictures = false;  // a request with a picture fails with NotificationRefused
    bool failShows = false;       // every show fails with std::runtime_error
    bool failShownList = false;
    bool failCancel = false;
    std::optional<NotificationResponse> launch;
    // While set, a show is recorded in `shows` at once but drawn (and
    // answered) only when `releaseShows` is called.
    bool holdShows = false;
    void releaseShows();

private:
    NotificationResponseHandler handler_;
    Completer<void> showGate_;
};

}  // namespace kavru::platform
