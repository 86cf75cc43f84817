#pragma once

// The desktop's notification facility as the application sees it: draw a
// notification under our own integer id, list what is shown, withdraw, and
// report every click, action and typed reply back as a response.
//
// The notification layer of the application (core/notification) is its only
// caller. `FreedesktopNotifications` is the program's facility;
// `FakeNotificationFacility` serves unit tests.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavru::platform {

// What a notification announces; the facility derives its hints from it.
enum class NotificationKind { message, retry, channel, call, missedCall, friendRequest };

// A category with one action: a text-input reply or a plain button.
struct NotificationCategory {
    QString id;
    QString actionId;
    QString actionTitle;
    bool textInput = false;
    QString buttonTitle;  // text input only: the button beside the field
    QString placeholder;  // text input only
    bool operator==(const NotificationCategory&) const = default;
};

struct NotificationRequest {
    int id = 0;
    QString title;
    QString body;
    QString payload;
    std::optional<QString> category;
    std::optional<QString> thread;
    bool sound = true;
    NotificationKind kind = NotificationKind::message;
    QString picturePath;  // empty: none
    bool operator==(const NotificationRequest&) const = default;
};

struct ShownNotification {
    int id = 0;
    QString title;
    QString body;
};

enum class ResponseKind { selectedNotification, selectedAction };

// A click on a notification, on one of its action buttons, or a typed reply.
struct NotificationResponse {
    ResponseKind kind = ResponseKind::selectedNotification;
    int id = 0;
    QString actionId;
    std::optional<QString> input;
    QString payload;
    std::map<QString, QString> data;
    bool operator==(const NotificationResponse&) const = default;
};

using NotificationResponseHandler = std::function<QCoro::Task<void>(NotificationResponse)>;

// The facility refused a request (a platform error).
class NotificationRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NotificationFacility {
public:
    virtual ~NotificationFacility() = default;

    // Registers the categories and the handler of every later response.
    virtual QCoro::Task<void> initialize(std::vector<NotificationCategory> categories,
                                         NotificationResponseHandler onResponse) = 0;
    // Draws the notification, replacing one shown under the same id.
    virtual QCoro::Task<void> show(NotificationRequest request) = 0;
    // What is shown now, as far as the facility knows it.
    virtual QCoro::Task<std::vector<ShownNotification>> shown() = 0;
    virtual QCoro::Task<void> cancel(int id) = 0;
    virtual QCoro::Task<void> cancelAll() = 0;
    // The response whose click started the program, if any.
    virtual QCoro::Task<std::optional<NotificationResponse>> launchResponse() = 0;
};

}  // namespace kavru::platform
