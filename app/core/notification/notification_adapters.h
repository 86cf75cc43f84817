#pragma once

// The notifiers' ports over the real services. Each adapter holds references
// to objects the composition owns; they must outlive it.

#include "core/network/account_api.h"
#include "core/network/channel_api.h"
#include "core/network/server_api.h"
#include "core/network/socket_events.h"
#include "core/network/ws_manager.h"
#include "core/notification/notification_ports.h"
#include "core/notification/voip_push_bridge.h"
#include "core/settings/token_storage.h"
#include "core/sync/outbound/message_sender.h"

namespace kavru::notification {

class ApiCommunityDirectory final : public CommunityDirectory {
public:
    ApiCommunityDirectory(ServerApi& servers, NotificationLevelApi& levels) : servers_(servers), levels_(levels) {}
    QCoro::Task<std::vector<ServerSummary>> listServers() override;
    QCoro::Task<std::vector<ChannelSummary>> listChannels(QString serverId) override;
    QCoro::Task<std::vector<ServerMember>> listMembers(QString serverId) override;
    QCoro::Task<NotificationLevelState> channelLevel(QString channelId) override;

private:
    ServerApi& servers_;
    NotificationLevelApi& levels_;
};

class WsNotificationSocket final : public NotificationSocket {
public:
    WsNotificationSocket(WsManager& ws, SocketEvents& events) : ws_(ws), events_(events) {}
    void sendRead(const QString& conversationId, int64_t readUpToTs) override {
        ws_.sendRead(conversationId, readUpToTs);
    }
    void sendChannelMessage(const QString& channelId, const QString& clientMsgId, const QString& text,
                            std::optional<int64_t> replyTo) override {
        ws_.sendChannelMessage(channelId, clientMsgId, text, std::nullopt, false, replyTo);
    }
    Subscription onChannelEvent(std::function<void(const CommunityEvent&)> listener) override {
        return events_.community().listen(std::move(listener));
    }

private:
    WsManager& ws_;
    SocketEvents& events_;
};

class PipelineSendPort final : public MessageSendPort {
public:
    explicit PipelineSendPort(sync::MessageSender& sender) : sender_(sender) {}
    QCoro::Task<sync::MessageSendResult> send(QString conversationId, QString text,
                                              std::optional<storage::Message> replyTo) override;

private:
    sync::MessageSender& sender_;
};

class SessionVoipPushAccount final : public VoipPushAccount {
public:
    SessionVoipPushAccount(TokenStorage& tokens, DeviceApi& devices) : tokens_(tokens), devices_(devices) {}
    QCoro::Task<std::optional<QString>> userId() override;
    QCoro::Task<std::optional<int64_t>> deviceId() override;
    QCoro::Task<void> deleteServerToken() override;
    QCoro::Task<void> forgetStoredToken() override;

private:
    TokenStorage& tokens_;
    DeviceApi& devices_;
};

}  // namespace kavru::notification
