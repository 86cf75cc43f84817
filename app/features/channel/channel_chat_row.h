#pragma once

// One line of a text channel's timeline: a message from the service, a
// message being sent from this device, or a bot's private answer. Rows are
// immutable values; a change makes a new row.

#include "core/messages/replies.h"
#include "core/network/channel_api.h"
#include "core/storage/rows.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kavru::channel {

struct ChannelChatRow {
    // At most this many distinct emoji stand on one message.
    static constexpr int kMaxEmoji = 20;

    std::optional<int64_t> messageId;
    std::optional<QString> clientId;
    QString senderId;
    QString text;
    std::optional<QDateTime> sentAt;
    bool failed = false;
    bool unreadable = false;
    bool forwarded = false;
    std::optional<ChannelAttachmentDescriptor> attachment;
    bool uploading = false;
    std::optional<QString> uploadId;
    std::optional<bool> sending;
    ChannelMessageKind kind = ChannelMessageKind::message;
    std::optional<QString> botId;
    bool readAll = false;
    std::optional<QString> usedBy;
    std::optional<QString> usedCommand;
    bool privateAnswer = false;
    std::optional<ChannelQuote> replyTo;
    std::optional<QDateTime> editedAt;
    std::optional<storage::MessageDeletedBy> deletedBy;
    std::vector<ChannelReaction> reactions;

    // Waiting for the service's answer: no message id yet, not failed, not
    // a private answer (unless marked explicitly).
    bool pending() const;
    bool deleted() const { return deletedBy.has_value(); }

    // The same message as a deleted one: id, client id, author, time and
    // kind kept; text, reactions, file, quote and marks gone.
    ChannelChatRow asDeleted(storage::MessageDeletedBy by) const;

    // An edit may leave an empty caption on a file, never an empty text.
    bool takesWords(const QString& text) const;
    // Fewer than twenty distinct emoji, or this one already stands.
    bool hasRoomFor(const QString& emoji) const;
};

using ChannelRows = std::shared_ptr<const std::vector<ChannelChatRow>>;

// The quote a reply to `row` carries.
ChannelQuote channelQuoteOf(const ChannelChatRow& row);
// A channel's quote as the shared reply views draw it.
messages::MessageQuote messageQuoteOf(const ChannelQuote& quote);

}  // namespace kavru::channel
