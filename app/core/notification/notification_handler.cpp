#include "core/notification/notification_handler.h"

#include "base/json/json.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/notification/notification_ids.h"

namespace kavru::notification {

QCoro::Task<std::optional<ChannelTarget>> ChannelTargets::of(QString channelId, QString serverId) {
    try {
        const auto listed = co_await directory_.listServers();
        const auto servers = openable(listed);
        for (const auto& server : servers) {
            if (!serverId.isEmpty() && server.id != serverId) continue;
            const auto channels = co_await directory_.listChannels(server.id);
            for (const auto& channel : channels) {
                if (channel.id != channelId) continue;
                ChannelTarget target;
                target.channelId = channel.id;
                target.channelName = channel.name.trimmed();
                if (target.channelName.isEmpty()) target.channelName = QStringLiteral("channel");
                target.kind = channel.kind;
                target.permissions = channel.permissions;
                target.role = server.role;
                target.serverId = server.id;
                target.serverName = server.name;
                target.serverPermissions = server.permissions;
                co_return target;
            }
        }
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

NotificationHandler::NotificationHandler(TextsFn texts, platform::NotificationFacility& facility,
                                         NotificationRouter& router, WindowRaiser& raiser,
                                         ConversationReplies& messages, ChannelReplies& channels,
                                         ChannelTargets& targets)
    : texts_(std::move(texts)),
      facility_(facility),
      router_(router),
      raiser_(raiser),
      messages_(messages),
      channels_(channels),
      targets_(targets) {}

NotificationGateway& NotificationHandler::gateway() {
    if (!gateway_) gateway_ = std::make_unique<NotificationGateway>(texts_, facility_);
    return *gateway_;
}

QCoro::Task<void> NotificationHandler::initialize() {
    platform::NotificationResponseHandler onResponse = [this](platform::NotificationResponse response) {
        return handleNotificationResponse(std::move(response));
    };
    co_await gateway().initialize(std::move(onResponse));
}

QCoro::Task<std::optional<platform::NotificationResponse>> NotificationHandler::launchResponse() {
    co_return co_await gateway().launchResponse();
}

QCoro::Task<void> NotificationHandler::raise() {
    try {
        co_await raiser_.raiseToFront();
    } catch (const std::exception&) {
        log::warning("Notifications",
                     QStringLiteral("window raise failed: %1").arg(log::errorText(std::current_exception())));
    }
}

QCoro::Task<void> NotificationHandler::handleNotificationResponse(platform::NotificationResponse response) {
    if (response.payload.isEmpty()) co_return;
    auto payload = ToastPayloadCodec::parse(response.payload);
    if (!payload) {
        // A payload of the form {"conv_id": …} opens that conversation.
        try {
            const Json doc = parseJson(response.payload.toStdString());
            if (!doc.is_object()) co_return;
            QString id;
            if (auto it = doc.find("conv_id"); it != doc.end())
                id = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                     : QString::fromStdString(it->dump());
            router_.openConversation(id);
        } catch (const std::exception&) {}
        co_return;
    }
    const bool typedReply =
        response.kind == platform::ResponseKind::selectedAction && response.actionId == kReplyCategory;
    if (typedReply) {
        const QString text = response.input.value_or(QString());
        if (text.isEmpty()) co_return;
        co_await routeReply(*payload, text);
        co_return;
    }
    if (response.kind == platform::ResponseKind::selectedNotification) {
        // A click on the notification itself opens its place.
        if (auto* reply = std::get_if<ConversationReply>(&*payload))
            payload = ConversationToast{reply->conversationId};
        else if (auto* reply = std::get_if<ChannelReply>(&*payload))
            payload = ChannelToast{reply->channelId};
    }
    co_await routeToastPayload(std::move(*payload), std::move(response));
}

QCoro::Task<void> NotificationHandler::routeReply(const ToastPayload& payload, QString text) {
    if (const auto* reply = std::get_if<ConversationReply>(&payload)) {
        const ConversationReply target = *reply;
        co_await messages_.handleReply(target.conversationId, text, target.replyTo);
    } else if (const auto* reply = std::get_if<ChannelReply>(&payload)) {
        const ChannelReply target = *reply;
        co_await channels_.handleReply(target.channelId, text, target.replyTo);
    }
}

QCoro::Task<void> NotificationHandler::routeToastPayload(ToastPayload payload,
                                                         platform::NotificationResponse response) {
    if (const auto* toast = std::get_if<ConversationToast>(&payload)) {
        const QString id = toast->conversationId;
        co_await raise();
        router_.openConversation(id);
    } else if (const auto* toast = std::get_if<ChannelToast>(&payload)) {
        const QString id = toast->channelId;
        co_await raise();
        const QString anyServer;
        const auto target = co_await targets_.of(id, anyServer);
        if (target) router_.openChannel(*target);
    } else if (std::holds_alternative<FriendToast>(payload)) {
        co_await raise();
        router_.openFriends();
    } else if (std::holds_alternative<CallToast>(payload)) {
        co_await raise();
    } else if (const auto* retry = std::get_if<RetryAction>(&payload)) {
        const QString id = retry->retryId;
        co_await messages_.handleRetry(id);
        co_await channels_.handleRetry(id);
    } else {
        // A reply payload under another action: its text, if any, is the reply.
        const auto text = ToastPayloadCodec::replyText(response);
        if (!text) co_return;
        co_await routeReply(payload, *text);
    }
}

}  // namespace kavru::notification
