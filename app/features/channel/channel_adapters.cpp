#include "features/channel/channel_adapters.h"

#include "core/community/asker_lines.h"

namespace kavru::channel {

QCoro::Task<std::vector<ChannelMessage>> ApiChannelHistory::page(QString channelId, int limit, HistoryWindow window) {
    auto reading = api_.history(channelId, limit, window);
    co_return co_await std::move(reading);
}

QCoro::Task<std::vector<ChannelReactors>> ApiChannelHistory::reactors(QString channelId, int64_t messageId) {
    auto reading = api_.reactors(channelId, messageId);
    co_return co_await std::move(reading);
}

QCoro::Task<std::vector<CommandBot>> ApiChannelHistory::commandMenu(QString channelId) {
    auto reading = community::CommandMenuRefresher::fromApi(commands_, std::move(channelId))();
    co_return co_await std::move(reading);
}

void WsChannelSocket::sendMessage(const QString& channelId, const QString& clientMsgId, const QString& text,
                                  std::optional<int64_t> replyTo) {
    ws_.sendChannelMessage(channelId, clientMsgId, text, std::nullopt, false, replyTo);
}

void WsChannelSocket::sendPicture(const QString& channelId, const QString& clientMsgId, const QString& text,
                                  const Json& attachment, std::optional<int64_t> replyTo) {
    ws_.sendChannelMessage(channelId, clientMsgId, text, attachment, false, replyTo);
}

void WsChannelSocket::sendEdit(const QString& channelId, int64_t messageId, const QString& text) {
    ws_.sendChannelEdit(channelId, messageId, text);
}

void WsChannelSocket::sendDelete(const QString& channelId, int64_t messageId) {
    ws_.sendChannelDelete(channelId, messageId);
}

void WsChannelSocket::sendReact(const QString& channelId, int64_t messageId, const QString& emoji, bool on) {
    ws_.sendChannelReact(channelId, messageId, emoji, on);
}

void WsChannelSocket::sendCommand(const QString& clientCmdId, const QString& channelId, const QString& botId,
                                  const QString& command, const Json& blanks) {
    ws_.sendCommandUse(clientCmdId, channelId, botId, command, blanks);
}

Subscription WsChannelSocket::onCommunity(std::function<void(const CommunityEvent&)> listener) {
    return events_.community().listen(std::move(listener));
}

Subscription WsChannelSocket::onAnswer(std::function<void(const AnswerEvent&)> listener) {
    return events_.answers().listen(std::move(listener));
}

Subscription WsChannelSocket::onReconnect(std::function<void()> listener) {
    return nudge_.reconnects(std::move(listener));
}

bool AppChannelReading::focused() const {
    return window_.windowState() == social::WindowState::focused;
}

Subscription AppChannelReading::onFocused(std::function<void()> listener) {
    return window_.onWindowState([listener = std::move(listener)](social::WindowState state) {
        if (state == social::WindowState::focused) listener();
    });
}

bool AppChannelReading::viewing(const QString& channelId) const {
    return screens_.isViewingChannel(channelId);
}

Subscription AppChannelReading::onScreenChange(std::function<void()> listener) {
    return screens_.onScreenChanges().listen(std::move(listener));
}

void AppChannelReading::markReadHere(const QString& channelId, int64_t messageId) {
    unread_.markRead(channelId, messageId);
}

QCoro::Task<> AppChannelReading::savePosition(QString channelId, int64_t messageId) {
    auto saving = positions_.setReadPosition(channelId, messageId);
    co_await std::move(saving);
}

QCoro::Task<> StoreChannelFiles::messageStored(QString channelId, QString clientMsgId, int64_t messageId) {
    auto moving = store_.channelMessageStored(channelId, clientMsgId, QString::number(messageId));
    co_await std::move(moving);
}

QCoro::Task<StagedChannelPicture> ManagerChannelUploads::stage(QString channelId, QString serverId, QString clientId,
                                                               QString fileName, Bytes bytes) {
    auto room = uploads_.requireRoomFor(static_cast<int64_t>(bytes.size()));
    co_await std::move(room);
    auto describing = describer_.describe(fileName, bytes);
    chat::v1::Attachment description = co_await std::move(describing);
    auto staging = uploads_.stage(std::move(channelId), description, std::move(clientId), std::move(bytes),
                                  std::move(serverId), QStringLiteral("com"));
    QString uploadId = co_await std::move(staging);
    co_return StagedChannelPicture{std::move(uploadId), std::move(description)};
}

QCoro::Task<media::StagedAttachment> ManagerChannelUploads::carry(QString uploadId) {
    co_return co_await uploads_.carry(std::move(uploadId));
}

QCoro::Task<> ManagerChannelUploads::complete(QString uploadId) {
    co_await uploads_.complete(std::move(uploadId));
}

QCoro::Task<> ManagerChannelUploads::cancel(QString uploadId) {
    co_await uploads_.cancel(std::move(uploadId));
}

}  // namespace kavru::channel
