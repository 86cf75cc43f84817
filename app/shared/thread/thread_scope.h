#pragma once

// What a thread's holder needs of the room it shows, whatever the room is
// (a conversation, a group, a text channel or a secret channel): the room's
// id, its send pipeline, whose messages are read and told of, the unread
// mark, whether the room is on screen, and the facts the screen shows
// about the room and the reader in it. Each kind of room binds its own;
// tests bind fakes.

#include "base/stream/subscription.h"
#include "core/storage/rows.h"
#include "core/sync/outbound/attachment_content.h"
#include "core/sync/outbound/send_result.h"
#include "shared/thread/sender_labels.h"
#include "shared/thread/thread_store.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kavru::thread {

// The send pipeline of a room's messages. Refusals are values; anything
// thrown is an unexpected fault.
class ThreadSends {
public:
    virtual ~ThreadSends() = default;
    // `forwarded`: the text carries the forwarded mark (a failed forwarded
    // message sent again).
    virtual QCoro::Task<sync::MessageSendResult> send(QString roomId, QString text,
                                                      std::optional<storage::Message> replyTo, bool forwarded) = 0;
    virtual QCoro::Task<sync::MessageSendResult> sendEdit(storage::Message row, QString text) = 0;
    virtual QCoro::Task<sync::MessageSendResult> sendDelete(storage::Message row) = 0;
    virtual QCoro::Task<sync::MessageSendResult> sendReaction(storage::Message row, QString emoji, bool on) = 0;
    virtual QCoro::Task<sync::MessageSendResult> sendAttachment(QString roomId, QString caption, QString fileName,
                                                                sync::AttachmentContent content) = 0;
    virtual QCoro::Task<sync::MessageSendResult> retryAttachment(QString messageId) = 0;
    virtual QCoro::Task<bool> cancelAttachment(QString messageId) = 0;
};

// Whose messages the reader reads in a room.
struct ReadParty {
    // The one other party of the room: only their messages count as news,
    // and the time read up to is told to them. None: every message counts
    // and nothing is told.
    std::optional<QString> peerId;
};

// What a room's screen shows about the room and about the reader in it.
struct RoomFacts {
    // The room's own read has answered (before it: placeholders).
    bool known = false;
    // The room was named before its read (the route knew it).
    bool named = false;
    // The header: none until the route's facts or the room's read.
    struct Header {
        QString title;
        std::optional<QString> name;
        bool isGroup = false;
        std::optional<QString> peerId;
        std::optional<int64_t> memberCount;
    };
    std::optional<Header> header;

    std::optional<QString> ownUserId;
    // Many senders: bubbles carry their senders' labels.
    bool isGroup = false;
    // The reader may remove other people's messages.
    bool moderates = false;
    // The one other party of a room of two, and the name shown for them.
    std::optional<QString> peerId;
    std::optional<QString> peerName;
    // The name the composer's hint gives ("Message <name>").
    std::optional<QString> composerName;
    // The room began before this device was added.
    bool predatesDevice = false;
    bool peerDeleted = false;
    bool peerBlocked = false;
    SenderLabels labels;

    bool cannotSend() const { return peerDeleted || peerBlocked; }
};

class ThreadScope {
public:
    virtual ~ThreadScope() = default;

    virtual const QString& roomId() const = 0;
    virtual ThreadSends& sends() = 0;

    // Whose messages are read; none while the room is not stored.
    virtual QCoro::Task<std::optional<ReadParty>> readParty() = 0;
    // The room's unread count goes back to nothing.
    virtual QCoro::Task<> markSeen() = 0;
    // When the newest message of `senderId` in the room was written.
    virtual QCoro::Task<std::optional<int64_t>> newestFrom(QString senderId) = 0;
    // Tells the room's party the time read up to; throws when it cannot
    // be told now.
    virtual void sendRead(int64_t readUpToMs) = 0;
    // Whether the user looks at the room now, and a call after every
    // change of what is on screen.
    virtual bool viewing() const = 0;
    virtual Subscription onViewingChange(std::function<void()> listener) = 0;

    // The thread opens: the room reads its facts (once).
    virtual void open() = 0;
    // The facts as far as they are known, and a call after each change.
    virtual const RoomFacts& facts() const = 0;
    virtual Subscription onFactsChange(std::function<void()> listener) = 0;
    // The rows the thread shows now (the senders among them may need
    // labels).
    virtual void rowsShown(MessageRows rows) = 0;
};

}  // namespace kavru::thread
