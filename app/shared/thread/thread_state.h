#pragma once

// The states and events of one open thread, whatever room it belongs to.

#include "base/async/completer.h"
#include "base/bytes/bytes.h"
#include "core/storage/queries.h"
#include "core/storage/rows.h"
#include "core/sync/outbound/attachment_content.h"
#include "core/sync/outbound/send_result.h"
#include "shared/thread/thread_window.h"

#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kavru::thread {

// Until the first messages snapshot or the first failure.
struct ThreadInitial {};

// Made from scratch at every emission: a failure or a reveal is carried by
// the one emission that delivers it. No value equality: every emission is a
// new state.
struct ThreadReady {
    QString roomId;
    // The window's rows, oldest first; a new snapshot is a new list.
    MessageRows messages = std::make_shared<const std::vector<storage::Message>>();
    // This emission brings a new list (not the last one again).
    bool newRows = false;
    bool readReceipts = true;
    storage::ReactionMap reactions;
    std::optional<sync::MessageSendFailure> failure;
    // The failure is not the one the last ready state carried: the screen
    // tells it.
    bool failureIsNews = false;
    std::optional<MessageReveal> reveal;
    // The window holds the thread's first message / its newest one.
    bool atStart = true;
    bool atNewest = true;
    // The reader is far enough from the newest message for the jump to it.
    bool jumpShown = false;
};

using ThreadState = std::variant<ThreadInitial, ThreadReady>;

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
// The list scrolled: `distance` pixels from its newest end.
struct Scrolled {
    double distance = 0;
};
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

using ThreadEvent =
    std::variant<LoadMessages, SendMessage, EditMessage, DeleteMessage, ReactToMessage, SendAttachment, RetryMessage,
                 RetryAttachment, CancelAttachment, RevealMessage, ViewThreadAt, ShowNewest, Scrolled, MessagesSnapshot,
                 ReactionsSnapshot, ReadReceiptsToggled, ReconcileRead, MessageWithdrawn>;

}  // namespace kavru::thread
