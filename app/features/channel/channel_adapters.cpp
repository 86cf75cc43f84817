/*
 * Connects the channel feature to the API, socket, window state, read positions, file store,
 * uploads and picture views. Many methods pass their arguments straight on; the picture paths do
 * more, since they check room, describe, preview and convert before handing over. Listeners are
 * handed to the source they concern, and the caller gets the Subscription back.
 */
#include "features/channel/channel_adapters.h"

#include "core/media/attachment_download.h"
#include "features/media_views/media_preview_screen.h"
#include "features/media_views/media_viewers.h"

#include <QFile>

#include "core/community/asker_lines.h"

namespace kavru::channel {

// The coroutines here take their arguments by value, so the copies live in the coroutine frame and
// outlast the caller's own variables while the request is pending.
QCoro::Task<std::vector<ChannelMessage>> ApiChannelHistory::page(QString channelId, int limit, HistoryWindow window) {
    auto reading = api_.history(channelId, limit, window);
    co_return co_await std::move(reading);
}

QCoro::Task<std::vector<ChannelReactors>> ApiChannelHistory::reactors(QString channelId, int64_t messageId) {
    auto reading = api_.reactors(channelId, messageId);
    co_return co_await std::move(reading);
}

QCoro::Task<std::vector<CommandBot>> ApiChannelHistory::commandMenu(QString channelId) {
    // fromApi returns a callable for this channel, and the second pair of parentheses calls it at
    // once to start the read.
    auto reading = community::CommandMenuRefresher::fromApi(commands_, std::move(channelId))();
    co_return co_await std::move(reading);
}

void WsChannelSocket::sendMessage(const QString& channelId, const QString& clientMsgId, const QString& text,
                                  std::optional<int64_t> replyTo) {
    // The same socket call as for a picture, with std::nullopt in the attachment's place.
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
    // Any window state other than focused counts as not focused.
    return window_.windowState() == social::WindowState::focused;
}

Subscription AppChannelReading::onFocused(std::function<void()> listener) {
    // The listener is moved into the lambda because it is called long after this method returns.
    // Reports of other states are dropped.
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
    // This tells only the unread state; the read position goes through savePosition, so a caller
    // that needs both must call both.
    unread_.markRead(channelId, messageId);
}

QCoro::Task<> AppChannelReading::savePosition(QString channelId, int64_t messageId) {
    auto saving = positions_.setReadPosition(channelId, messageId);
    co_await std::move(saving);
}

QCoro::Task<> StoreChannelFiles::messageStored(QString channelId, QString clientMsgId, int64_t messageId) {
    // The store takes the message id as text, so 42 is passed as "42".
    auto moving = store_.channelMessageStored(channelId, clientMsgId, QString::number(messageId));
    co_await std::move(moving);
}

QCoro::Task<StagedChannelPicture> ManagerChannelUploads::stage(QString channelId, QString serverId, QString clientId,
                                                               QString fileName, Bytes bytes) {
    // Room is asked for before the picture is described or staged, so if this throws, neither of
    // those steps has begun.
    auto room = uploads_.requireRoomFor(static_cast<int64_t>(bytes.size()));
    co_await std::move(room);
    // The bytes are still needed for staging, so they are not moved here; the frame keeps them
    // alive across the wait.
    auto describing = describer_.describe(fileName, bytes);
    chat::v1::Attachment description = co_await std::move(describing);
    // The bytes can be given away now that their size and description have been taken. The
    // description is passed without a move because the result below returns it as well.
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

// The preview's pictures are held in memory; a file it hands back on disk
// is read whole (a picture is at most its 25 MiB cap).
QCoro::Task<std::optional<media::PickedFile>> AppChannelPictures::pick() {
    // The picker gets the cap of the preview's image kind, so both steps work to the same size
    // limit.
    co_return co_await media::pickImageInMemory(platform_, media_views::capOf(media_views::PreviewKind::image));
}

QCoro::Task<std::optional<ChosenPicture>> AppChannelPictures::present(QString caption, media::PickedFile file) {
    std::vector<media::PickedFile> files;
    files.push_back(std::move(file));
    auto shown = previews_.present(std::move(caption), std::move(files), true);
    media_views::PreviewOutcome outcome = co_await std::move(shown);
    // No outcome and an empty list both mean there is no picture to send, and the caller sees the
    // same empty result for either.
    if (!outcome || outcome->empty()) co_return std::nullopt;
    // One file went in, so the first entry is the one used. The reference stays good because
    // outcome lives until the coroutine returns.
    media_views::OutgoingAttachment& first = outcome->front();
    Bytes bytes = std::move(first.bytes);
    // Bytes in memory win; the path is read only when there are none.
    if (bytes.empty() && !first.path.isEmpty()) {
        QFile on(first.path);
        // A file that cannot be opened gives the same empty result as a preview without a picture.
        if (!on.open(QIODevice::ReadOnly)) co_return std::nullopt;
        const QByteArray read = on.readAll();
        bytes.assign(read.begin(), read.end());
    }
    co_return ChosenPicture{std::move(bytes), std::move(first.name), std::move(first.caption)};
}

QCoro::Task<> AppChannelPictures::download(QString channelId, QString messageId, ChannelAttachmentDescriptor attachment,
                                           std::function<void(double)> progress) {
    // An expiry at or before the start of 1970 is treated as not set and passed on as no expiry.
    const std::optional<QDateTime> expiresAt =
        attachment.expiresAt.toMSecsSinceEpoch() > 0 ? std::optional<QDateTime>(attachment.expiresAt) : std::nullopt;
    auto storing = downloader_.downloadToStore(
        std::move(channelId), attachment.filename, std::move(messageId), attachment.size, attachment.storageKey,
        expiresAt, [progress = std::move(progress)](int64_t received, int64_t total) {
            // A total of 0 would mean dividing by zero, and an empty callback cannot be called, so
            // both are skipped. The casts keep the fraction: 512 of 2048 reports 0.25, where
            // whole-number division would give 0.
            if (total > 0 && progress) progress(static_cast<double>(received) / static_cast<double>(total));
        });
    co_await std::move(storing);
}

void AppChannelPictures::open(const QString& path, const QString& name, std::optional<double> aspectRatio) {
    viewers_.openPhoto(path, name, aspectRatio);
}

}  // namespace kavru::channel
