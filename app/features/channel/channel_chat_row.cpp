/*
 * Answers what a timeline row allows and turns rows into quotes. A quote takes two steps:
 * channelQuoteOf makes the channel's own quote from a row, and messageQuoteOf turns that into the
 * form the shared views draw.
 */
#include "features/channel/channel_chat_row.h"

namespace kavru::channel {

bool ChannelChatRow::pending() const {
    // An explicit mark wins in both directions: with `sending` set to false, a row without an id
    // is not pending.
    if (sending) return *sending;
    return !messageId && !failed && !privateAnswer;
}

ChannelChatRow ChannelChatRow::asDeleted(storage::MessageDeletedBy by) const {
    // Starts from an empty row, so a field added to ChannelChatRow is lost on deletion unless it
    // is copied here.
    ChannelChatRow row;
    row.messageId = messageId;
    row.clientId = clientId;
    row.senderId = senderId;
    row.sentAt = sentAt;
    row.kind = kind;
    row.deletedBy = by;
    return row;
}

bool ChannelChatRow::takesWords(const QString& newText) const {
    return !newText.trimmed().isEmpty() || attachment.has_value();
}

bool ChannelChatRow::hasRoomFor(const QString& emoji) const {
    if (static_cast<int>(reactions.size()) < kMaxEmoji) return true;
    for (const ChannelReaction& reaction : reactions)
        if (reaction.emoji == emoji) return true;
    return false;
}

ChannelQuote channelQuoteOf(const ChannelChatRow& row) {
    ChannelQuote quote;
    // A row without a message id is quoted under id 0.
    quote.id = row.messageId.value_or(0);
    quote.fromUser = row.senderId;
    quote.text = messages::MessageQuote::cut(row.text);
    quote.kind = row.attachment ? row.attachment->kind : QStringLiteral("text");
    quote.filename =
        row.attachment && row.attachment->kind == QLatin1String("file") ? row.attachment->filename : QString();
    quote.deleted = false;
    return quote;
}

messages::MessageQuote messageQuoteOf(const ChannelQuote& quote) {
    if (quote.deleted) return messages::MessageQuote::deletedBy(quote.fromUser);
    // Stays unspecified for "text" and for a kind not matched below.
    auto kind = chat::v1::ATTACHMENT_KIND_UNSPECIFIED;
    if (quote.kind == QLatin1String("image"))
        kind = chat::v1::ATTACHMENT_KIND_IMAGE;
    else if (quote.kind == QLatin1String("video"))
        kind = chat::v1::ATTACHMENT_KIND_VIDEO;
    else if (quote.kind == QLatin1String("file"))
        kind = chat::v1::ATTACHMENT_KIND_FILE;
    return messages::MessageQuote{quote.fromUser, quote.text, kind, quote.filename, false};
}

}  // namespace kavru::channel
