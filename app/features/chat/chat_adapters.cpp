/*
 * Adapts the chat's needs to the sync, storage, media, network and social services. Sends, edits
 * and reactions are passed on as tasks whose results return unchanged, while watchers strip a
 * service's event down to what the listener needs. Two adapters do more than forward: one counts
 * how often each conversation is shown, the other pairs a watch on a peer's deletion with a read
 * of it. The services are used by reference, so they must outlive the adapters and the work
 * started here.
 */
#include "features/chat/chat_adapters.h"

#include "base/async/spawn.h"
#include "core/media/face_directory.h"
#include "core/media/media_platform.h"
#include "core/network/ws_manager.h"
#include "core/social/block_list.h"
#include "core/storage/watches.h"
#include "core/sync/outbound/attachment_sends.h"
#include "core/sync/outbound/change_sender.h"
#include "core/sync/outbound/message_sender.h"
#include "core/sync/outbound/outbox_manager.h"

namespace kavru::chat {

using sync::MessageSendResult;

// Arguments are taken by value, here and in the sends below, because the coroutine may still be
// suspended after the caller's own variables are gone.
QCoro::Task<MessageSendResult> PipelineChatSends::send(QString conversationId, QString text,
                                                       std::optional<storage::Message> replyTo, bool forwarded) {
    auto sending = texts_.send(std::move(conversationId), std::move(text), std::move(replyTo), forwarded);
    co_return co_await std::move(sending);
}

QCoro::Task<MessageSendResult> PipelineChatSends::sendEdit(storage::Message row, QString text) {
    auto sending = changes_.sendEdit(std::move(row), std::move(text));
    co_return co_await std::move(sending);
}

QCoro::Task<MessageSendResult> PipelineChatSends::sendDelete(storage::Message row) {
    auto sending = changes_.sendDelete(std::move(row));
    co_return co_await std::move(sending);
}

QCoro::Task<MessageSendResult> PipelineChatSends::sendReaction(storage::Message row, QString emoji, bool on) {
    auto sending = changes_.sendReaction(std::move(row), std::move(emoji), on);
    co_return co_await std::move(sending);
}

QCoro::Task<MessageSendResult> PipelineChatSends::sendAttachment(QString conversationId, QString caption,
                                                                 QString fileName, sync::AttachmentContent content) {
    auto sending = attachments_.sendAttachment(std::move(conversationId), std::move(caption), std::move(fileName),
                                               std::move(content));
    co_return co_await std::move(sending);
}

QCoro::Task<MessageSendResult> PipelineChatSends::retryAttachment(QString messageId) {
    auto sending = attachments_.retryAttachment(std::move(messageId));
    co_return co_await std::move(sending);
}

QCoro::Task<bool> PipelineChatSends::cancelAttachment(QString messageId) {
    auto cancelling = attachments_.cancelAttachment(std::move(messageId));
    co_return co_await std::move(cancelling);
}

// The library may yield several files, the camera or file picker at most one. A source that is not
// offered and a pick that yields nothing both give an empty list, so callers cannot tell them
// apart.
QCoro::Task<std::vector<media::PickedFile>> PlatformAttachPicker::pick(AttachSource source) {
    std::vector<media::PickedFile> picked;
    if (!offers(source)) co_return picked;
    if (source == AttachSource::library) {
        auto picking = platform_.pickMediaFromLibrary();
        picked = co_await std::move(picking);
    } else {
        auto picking = source == AttachSource::camera ? platform_.captureFromCamera() : platform_.pickFile();
        std::optional<media::PickedFile> one = co_await std::move(picking);
        if (one) picked.push_back(std::move(*one));
    }
    co_return picked;
}

void SocketReadFrames::sendRead(const QString& conversationId, int64_t readUpToMs) {
    socket_.sendRead(conversationId, readUpToMs);
}

ConversationOutbox::ConversationOutbox(storage::AppDatabase& db, sync::OutboxManager& outbox, thread::ThreadBloc& chat)
    : db_(db), outbox_(outbox), chat_(chat) {}

// The count is asked for without a conversation, unlike the returned sends below, which are
// filtered by room.
Subscription ConversationOutbox::watchPending(std::function<void(int64_t)> onCount) {
    return storage::q::watchOutboxPendingCount(db_).listen(
        [onCount = std::move(onCount)](const int64_t& count) { onCount(count); });
}

// The outbox reports returned sends for all conversations, so those of other rooms are dropped,
// comparing with the room id at the time of each event. The lambda holds a plain pointer to the
// chat, which must outlive the subscription.
Subscription ConversationOutbox::watchReturned(std::function<void(const HandedBackSend&)> onReturned) {
    return outbox_.returnedSends().listen(
        [chat = &chat_, onReturned = std::move(onReturned)](const sync::ReturnedSend& send) {
            if (send.conversationId != chat->roomId()) return;
            // The message is withdrawn from the chat before the listener gets its text back, so
            // the listener runs with the withdrawal already handed in.
            chat->add(thread::MessageWithdrawn{send.messageId});
            onReturned(HandedBackSend{send.text, send.reason, send.replyTo, send.messageId});
        });
}

QCoro::Task<std::optional<storage::Message>> ConversationOutbox::replyTarget(QString id) {
    auto reading = db_.messageById(std::move(id));
    co_return co_await std::move(reading);
}

bool BlockListPeers::isBlocked(const QString& userId) const {
    return blocks_.isBlocked(userId);
}

// The listener gets no list of people; it has to ask isBlocked again for whoever it cares about.
Subscription BlockListPeers::onChange(std::function<void()> listener) {
    return blocks_.byUserId().changes().listen(
        [listener = std::move(listener)](const social::BlockList::People&) { listener(); });
}

}  // namespace kavru::chat

namespace kavru::chat {

// The number in the stream carries no meaning; it only signals that listeners should look again.
Subscription ShownConversations::onChange(std::function<void()> listener) {
    return changes_.listen([listener = std::move(listener)](int) { listener(); });
}

void ShownConversations::show(const QString& conversationId) {
    // A count, not a flag, since one conversation may be shown more than once: two shows give 2,
    // the first hide leaves 1 and it still counts as shown, the second reaches 0 and drops the
    // entry. A new id starts from 0.
    ++shown_[conversationId];
    changes_.add(0);
}

void ShownConversations::hide(const QString& conversationId) {
    auto found = shown_.find(conversationId);
    // A hide without a matching show changes nothing and notifies nobody, so the count never goes
    // below zero.
    if (found == shown_.end()) return;
    if (--found.value() <= 0) shown_.erase(found);
    changes_.add(0);
}

bool DirectoryPeerDeletion::knownDeleted(const QString& userId) {
    return directory_.knownDeleted(userId);
}

// The watch is set up before the read starts, so a change the read brings about is not missed. The
// read is skipped when the deletion is already known, and its own result is dropped: the listener
// hears only through the watch. Cancelling the returned subscription does not stop a read under
// way.
Subscription DirectoryPeerDeletion::watch(const QString& userId, std::function<void(bool)> onChange) {
    auto watching = directory_.watchDeleted(userId, std::move(onChange));
    if (!directory_.knownDeleted(userId)) {
        media::FaceDirectory* directory = &directory_;
        // The lambda captures nothing and takes its values as parameters, which are copied into
        // the coroutine; captures would die with the temporary lambda at the first suspension.
        spawn(
            [](media::FaceDirectory* d, QString id) -> QCoro::Task<> {
                auto reading = d->isDeleted(std::move(id));
                co_await std::move(reading);
            }(directory, userId),
            "chat peer deletion read");
    }
    return watching;
}

}  // namespace kavru::chat

namespace kavru::chat {

QCoro::Task<QStringList> NoGroupMembers::fetchAndStore(QString) {
    throw std::runtime_error("no member fetch");
    // Never reached, but it makes this function a coroutine, so the exception is kept in the task
    // and surfaces when awaited instead of escaping from the call.
    co_return QStringList{};
}

}  // namespace kavru::chat
