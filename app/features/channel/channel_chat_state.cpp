/*
 * Changes to the ready state are made on a copy, so the state they start from stays as it was. A
 * copy shares the row list through its pointer until withRows gives it a new one.
 */
#include "features/channel/channel_chat_state.h"

namespace kavru::channel {

ChannelChatReady ChannelChatReady::withRows(std::vector<ChannelChatRow> next) const {
    ChannelChatReady ready = *this;
    ready.rows = std::make_shared<const std::vector<ChannelChatRow>>(std::move(next));
    return ready;
}

ChannelChatReady ChannelChatReady::withError(std::optional<FailureText> next) const {
    ChannelChatReady ready = *this;
    ready.error = std::move(next);
    // An empty `next` clears only the error; a standing upload failure remains.
    if (ready.error) ready.uploadFailure.reset();
    return ready;
}

ChannelChatReady ChannelChatReady::withUploadFailure(media::AttachmentTransferFailure next) const {
    ChannelChatReady ready = *this;
    ready.uploadFailure = std::move(next);
    ready.error.reset();
    return ready;
}

ChannelChatReady ChannelChatReady::withoutFailures() const {
    ChannelChatReady ready = *this;
    ready.error.reset();
    ready.uploadFailure.reset();
    return ready;
}

bool ChannelChatReady::canEdit(const ChannelChatRow& row) const {
    // The check for empty text also rules out a file without a caption.
    return row.messageId && row.senderId == selfUserId && !row.deleted() && row.kind == ChannelMessageKind::message &&
           !row.privateAnswer && !row.unreadable && !row.forwarded && !row.text.isEmpty();
}

bool ChannelChatReady::canDelete(const ChannelChatRow& row) const {
    // `canManage` extends deletion to others' messages, while editing stays with the author.
    return row.messageId && !row.deleted() && (canManage || row.senderId == selfUserId);
}

}  // namespace kavru::channel
