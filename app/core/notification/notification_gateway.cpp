#include "core/notification/notification_gateway.h"

#include "core/notification/notification_ids.h"
#include "core/notification/toast_payload.h"

namespace kavru::notification {

using platform::NotificationKind;
using platform::NotificationRequest;

QString bodyWithSubtitle(const QString& text, const QString& subtitle) {
    if (subtitle.isEmpty()) return text;
    return text + QLatin1Char('\n') + subtitle;
}

NotificationGateway::NotificationGateway(TextsFn texts, platform::NotificationFacility& facility)
    : texts_(std::move(texts)), facility_(facility) {}

QCoro::Task<void> NotificationGateway::initialize(platform::NotificationResponseHandler onResponse) {
    const AppLocalizations& texts = texts_();
    std::vector<platform::NotificationCategory> categories;
    platform::NotificationCategory reply;
    reply.id = kReplyCategory;
    reply.actionId = kReplyCategory;
    reply.actionTitle = kReplyAction.pick(texts);
    reply.textInput = true;
    reply.buttonTitle = kReplySend.pick(texts);
    reply.placeholder = kReplyPlaceholder.pick(texts);
    categories.push_back(reply);
    platform::NotificationCategory retry;
    retry.id = kRetryCategory;
    retry.actionId = kRetryCategory;
    retry.actionTitle = kRetryAction.pick(texts);
    categories.push_back(retry);
    co_await facility_.initialize(std::move(categories), std::move(onResponse));
}

QCoro::Task<std::optional<platform::NotificationResponse>> NotificationGateway::launchResponse() {
    try {
        co_return co_await facility_.launchResponse();
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> NotificationGateway::draw(NotificationRequest request) {
    const bool withPicture = !request.picturePath.isEmpty();
    try {
        NotificationRequest first = request;
        co_await facility_.show(std::move(first));
        co_return;
    } catch (const platform::NotificationRefused&) {
        if (!withPicture) throw;
    }
    // Refused with a picture: once more without it.
    request.picturePath.clear();
    co_await facility_.show(std::move(request));
}

QCoro::Task<void> NotificationGateway::showDesktopMessage(QString body, QString conversationId, QString, QString title,
                                                          MessageExtras extras) {
    NotificationRequest request;
    request.id = notificationIdOf(conversationId);
    request.title = title;
    request.body = bodyWithSubtitle(body, extras.subtitle);
    request.payload = ToastPayloadCodec::reply(conversationId, extras.replyTo);
    request.category = kReplyCategory;
    request.thread = conversationThread(conversationId);
    request.kind = NotificationKind::message;
    request.picturePath = extras.picturePath;
    co_await draw(std::move(request));
}

QCoro::Task<bool> NotificationGateway::redraw(int id, QString title, QString body) {
    std::vector<platform::ShownNotification> shown;
    try {
        shown = co_await facility_.shown();
    } catch (const std::exception&) {
        shown.clear();
    }
    for (const auto& n : shown) {
        if (n.id != id) continue;
        if (n.title == title && n.body == body) co_return true;
        break;
    }
    co_await facility_.cancel(id);
    co_return false;
}

QCoro::Task<bool> NotificationGateway::redrawDesktopMessage(QString body, QString conversationId, QString subtitle,
                                                            QString title) {
    co_return co_await redraw(notificationIdOf(conversationId), title, bodyWithSubtitle(body, subtitle));
}

QCoro::Task<void> NotificationGateway::showDesktopRetry(QString body, QString retryId) {
    NotificationRequest request;
    request.id = notificationIdOf(retryKey(retryId));
    request.title = kCouldNotSend.pick(texts_());
    request.body = body;
    request.payload = ToastPayloadCodec::retry(retryId);
    request.category = kRetryCategory;
    request.kind = NotificationKind::retry;
    co_await draw(std::move(request));
}

QCoro::Task<void> NotificationGateway::showDesktopChannel(bool replyable, QString body, QString channelId,
                                                          QString clickPayload, QString title, ChannelExtras extras) {
    NotificationRequest request;
    request.id = notificationIdOf(channelKey(channelId));
    request.title = title;
    request.body = bodyWithSubtitle(body, extras.subtitle);
    if (replyable) {
        request.payload = ToastPayloadCodec::channelReply(channelId, extras.replyTo);
        request.category = kReplyCategory;
    } else {
        request.payload = clickPayload;
    }
    request.thread = channelThread(channelId);
    request.kind = NotificationKind::channel;
    request.picturePath = extras.picturePath;
    co_await draw(std::move(request));
}

QCoro::Task<bool> NotificationGateway::redrawDesktopChannel(QString body, QString channelId, QString subtitle,
                                                            QString title) {
    co_return co_await redraw(notificationIdOf(channelKey(channelId)), title, bodyWithSubtitle(body, subtitle));
}

QCoro::Task<void> NotificationGateway::showDesktopCall(QString body, QString callId, QString payload,
                                                       QString picturePath, QString title) {
    NotificationRequest request;
    request.id = notificationIdOf(callId);
    request.title = title;
    request.body = body;
    request.payload = payload;
    request.thread = kCallsThread;
    request.sound = false;
    request.kind = NotificationKind::call;
    request.picturePath = picturePath;
    co_await draw(std::move(request));
}

QCoro::Task<void> NotificationGateway::showDesktopMissedCall(QString body, QString callId, QString conversationId,
                                                             QString title) {
    NotificationRequest request;
    request.id = notificationIdOf(callId);
    request.title = title;
    request.body = body;
    request.payload =
        conversationId.isEmpty() ? ToastPayloadCodec::call(callId) : ToastPayloadCodec::message(conversationId);
    request.thread = kCallsThread;
    request.kind = NotificationKind::missedCall;
    co_await draw(std::move(request));
}

QCoro::Task<void> NotificationGateway::showDesktopFriend(QString body, QString picturePath, QString title) {
    NotificationRequest request;
    request.id = notificationIdOf(kFriendKey);
    request.title = title;
    request.body = body;
    request.payload = ToastPayloadCodec::kFriend;
    request.thread = kFriendsThread;
    request.kind = NotificationKind::friendRequest;
    request.picturePath = picturePath;
    co_await draw(std::move(request));
}

QCoro::Task<void> NotificationGateway::cancelConversation(QString conversationId) {
    co_await facility_.cancel(notificationIdOf(conversationId));
}

QCoro::Task<void> NotificationGateway::cancelChannel(QString channelId) {
    co_await facility_.cancel(notificationIdOf(channelKey(channelId)));
}

QCoro::Task<void> NotificationGateway::takeDown(int id) {
    co_await facility_.cancel(id);
}

}  // namespace kavru::notification
