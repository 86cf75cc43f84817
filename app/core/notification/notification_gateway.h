#pragma once

// The only code that talks to the desktop's notification facility. It draws
// every kind of notification the application shows under ids, threads and
// payloads that let each be replaced, compared and withdrawn later:
//
//   kind                  id key               thread              category     payload
//   message               conversation id      conversation_<id>   kavru.reply  act:reply:<id>[:<target>]
//   failed send           retry:<retry id>     —                   kavru.retry  act:retry:<retry id>
//   channel, replyable    chan:<channel id>    channel_<id>        kavru.reply  act:chreply:<id>[:<target>]
//   channel, no reply     chan:<channel id>    channel_<id>        —            the click payload given
//   incoming call         call id              calls               —            the payload given (silent)
//   missed call           call id              calls               —            msg:<conversation> or call:<call id>
//   friend request        friend:incoming      friends             —            friend:
//
// Every owner makes its own gateway over the one shared facility; a gateway
// keeps no state beyond its texts function.

#include "core/notification/notification_texts.h"
#include "platform/notifications/notification_facility.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kavru::notification {

struct MessageExtras {
    QString subtitle;
    QString picturePath;
    std::optional<QString> replyTo;
};

struct ChannelExtras {
    QString subtitle;
    QString picturePath;
    std::optional<int64_t> replyTo;
};

// The text, then a line feed and the subtitle when there is one.
QString bodyWithSubtitle(const QString& text, const QString& subtitle);

class NotificationGateway {
public:
    NotificationGateway(TextsFn texts, platform::NotificationFacility& facility);

    QCoro::Task<void> initialize(platform::NotificationResponseHandler onResponse);
    QCoro::Task<std::optional<platform::NotificationResponse>> launchResponse();

    QCoro::Task<void> showDesktopMessage(QString body, QString conversationId, QString clickPayload, QString title,
                                         MessageExtras extras);
    QCoro::Task<bool> redrawDesktopMessage(QString body, QString conversationId, QString subtitle, QString title);
    QCoro::Task<void> showDesktopRetry(QString body, QString retryId);
    QCoro::Task<void> showDesktopChannel(bool replyable, QString body, QString channelId, QString clickPayload,
                                         QString title, ChannelExtras extras);
    QCoro::Task<bool> redrawDesktopChannel(QString body, QString channelId, QString subtitle, QString title);
    QCoro::Task<void> showDesktopCall(QString body, QString callId, QString payload, QString picturePath,
                                      QString title);
    QCoro::Task<void> showDesktopMissedCall(QString body, QString callId, QString conversationId, QString title);
    QCoro::Task<void> showDesktopFriend(QString body, QString picturePath, QString title);

    QCoro::Task<void> cancelConversation(QString conversationId);
    QCoro::Task<void> cancelChannel(QString channelId);
    QCoro::Task<void> takeDown(int id);

private:
    QCoro::Task<void> draw(platform::NotificationRequest request);
    QCoro::Task<bool> redraw(int id, QString title, QString body);

    TextsFn texts_;
    platform::NotificationFacility& facility_;
};

}  // namespace kavru::notification
