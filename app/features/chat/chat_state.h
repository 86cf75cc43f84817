#pragma once

#include "features/chat/chat_namespace.h"

// The states and events of one open direct or group conversation.

#include "base/async/completer.h"
#include "base/bytes/bytes.h"
#include "core/storage/queries.h"
#include "core/storage/rows.h"
#include "core/sync/outbound/attachment_content.h"
#include "core/sync/outbound/send_result.h"
#include "features/chat/thread_window.h"

#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kavru::chat {

using MessageRows = std::shared_ptr<const std::vector<storage::Message>>;

// Until the first messages snapshot or the first failure.
struct ChatInitial {};

// Made from scratch at every emission: a failure or a reveal is carried by
// the one emission that delivers it. No value equality: every emission is a
// new state.
struct ChatReady {
    QString conversationId;
    // The window's rows, oldest first; a new snapshot is a new list.
    MessageRows messages = std::make_shared<const std::vector<storage::Message>>();
    bool readReceipts = true;
    storage::ReactionMap reactions;
    std::optional<sync::MessageSendFailure> failure;
    std::optional<MessageReveal> reveal;
    // The window holds the thread's first message / its newest one.
    bool atStart = true;
    bool atNewest = true;
};

using ChatState = std::variant<ChatInitial, ChatReady>;

struct LoadMessages {};
struct SendMessage {
    QString text;
    std::optional<storage::Message> replyTo;
    std::optional<Completer<bool>> done;
};
struct EditMessage {
    storage::Message row;
    QString text;
    std::optional<Completer<bool>> done;
};
struct DeleteMessage {
    storage::Message row;
};
struct ReactToMessage {
    storage::Message row;
    QString emoji;
    bool on = true;
};
struct SendAttachment {
    sync::AttachmentContent content;
    QString fileName;
    QString caption;
};
struct RetryMessage {
    QString messageId;
};
struct RetryAttachment {
    QString messageId;
};
struct CancelAttachment {
    QString messageId;
};
struct RevealMessage {
    QString messageId;
};
// The reader sees rows `oldest`..`newest` of the shown list (oldest first).
struct ViewThreadAt {
    int64_t oldest = 0;
    int64_t newest = 0;
};
// Back to the newest rows (the jump to the latest message).
struct ShowNewest {};
struct MessagesSnapshot {
    std::vector<storage::Message> rows;
};
struct ReactionsSnapshot {
    storage::ReactionMap reactions;
};
struct ReadReceiptsToggled {
    bool enabled = true;
};
struct ReconcileRead {};
// A message deleted from the database behind the thread's back (a send the
// outbox handed back to the composer): it leaves the shown rows at once.
struct MessageWithdrawn {
    QString messageId;
};

using ChatEvent =
    std::variant<LoadMessages, SendMessage, EditMessage, DeleteMessage, ReactToMessage, SendAttachment, RetryMessage,
                 RetryAttachment, CancelAttachment, RevealMessage, ViewThreadAt, ShowNewest, MessagesSnapshot,
                 ReactionsSnapshot, ReadReceiptsToggled, ReconcileRead, MessageWithdrawn>;

}  // namespace kavru::chat
