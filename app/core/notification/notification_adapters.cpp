#include "core/notification/notification_adapters.h"

namespace kavru::notification {

QCoro::Task<std::vector<ServerSummary>> ApiCommunityDirectory::listServers() {
    co_return co_await servers_.listServers();
}

QCoro::Task<std::vector<ChannelSummary>> ApiCommunityDirectory::listChannels(QString serverId) {
    co_return co_await servers_.listChannels(serverId);
}

QCoro::Task<std::vector<ServerMember>> ApiCommunityDirectory::listMembers(QString serverId) {
    co_return co_await servers_.listMembers(serverId);
}

QCoro::Task<NotificationLevelState> ApiCommunityDirectory::channelLevel(QString channelId) {
    co_return co_await levels_.getChannelLevel(channelId);
}

QCoro::Task<sync::MessageSendResult> PipelineSendPort::send(QString conversationId, QString text,
                                                            std::optional<storage::Message> replyTo) {
    co_return co_await sender_.send(conversationId, text, std::move(replyTo));
}

QCoro::Task<std::optional<QString>> SessionVoipPushAccount::userId() {
    co_return co_await tokens_.getUserId();
}

QCoro::Task<std::optional<int64_t>> SessionVoipPushAccount::deviceId() {
    co_return co_await tokens_.getDeviceId();
}

QCoro::Task<void> SessionVoipPushAccount::deleteServerToken() {
    co_await devices_.deleteVoipPushToken();
}

QCoro::Task<void> SessionVoipPushAccount::forgetStoredToken() {
    co_await tokens_.clearVoipPushToken();
}

}  // namespace kavru::notification
