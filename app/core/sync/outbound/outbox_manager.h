#pragma once

// The durable outbox: sends stored rows whenever the socket allows, one
// flush at a time; retries failed writes (1, 2, 4, 8, 16 s, then every
// 30 s, 31 retries, then failed); and acts on the service's answers to its
// sends (secret acknowledgements per frame, wait refusals with holds and
// returns to the composer, refusals, device-set mismatches). Sends written
// on a connection that then ended go out once more on the next one.
//
// Sealing happens before a row reaches the outbox: the enqueue step of the
// send pipeline seals and stores the message row and the outbox row in one
// transaction, then hands the row it stored here (`trySend`), read back on
// the same connection before commit so it goes out exactly as stored.

#include "base/async/completer.h"
#include "base/async/lifetime.h"
#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"
#include "core/network/socket_events.h"
#include "core/network/ws_frames.h"
#include "core/session/session_services.h"
#include "core/storage/rows.h"
#include "core/sync/outbound/outbox_wire.h"
#include "core/sync/outbound/relay_error.h"
#include "core/sync/outbound/sender_key_frames.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kavru::sync {

struct OutboxRow {
    QString id;
    QString conversationId;
    Bytes wire;  // the stored wire form
    QString recipientIds;
    int64_t retryCount = 0;
    int64_t queuedAtMs = 0;
    bool operator==(const OutboxRow&) const = default;
};

// What the outbox needs of the database.
class OutboxStore {
public:
    virtual ~OutboxStore() = default;
    virtual QCoro::Task<std::vector<OutboxRow>> pending() = 0;  // oldest queued first
    virtual QCoro::Task<std::optional<OutboxRow>> row(QString id) = 0;
    // Insert or update by id; an update keeps the retry count and queue time.
    virtual QCoro::Task<void> put(OutboxRow row) = 0;
    virtual QCoro::Task<void> remove(QString id) = 0;
    virtual QCoro::Task<void> markFailed(QString id) = 0;  // retry count + 1
    // Deletes the row and advances the message to sent (1) in one transaction.
    virtual QCoro::Task<void> markSent(QString id) = 0;
    virtual QCoro::Task<void> setStatus(QString id, int64_t status) = 0;
    virtual QCoro::Task<std::optional<storage::Message>> message(QString id) = 0;
    virtual QCoro::Task<void> deleteMessage(QString id) = 0;
};

// What the outbox needs of the realtime socket. The senders throw when the
// socket is not connected.
class OutboxSocket {
public:
    virtual ~OutboxSocket() = default;
    virtual bool connected() const = 0;
    virtual void sendDirect(const QString& conversationId, const QString& messageId,
                            const std::vector<WireRecipient>& recipients) = 0;
    virtual void sendFrame(const SenderKeyFrame& frame) = 0;
    // Called on every change to connected.
    virtual Subscription onConnected(std::function<void()> listener) = 0;
    // The service's answers to sends.
    virtual Subscription onAnswer(std::function<void(const AnswerEvent&)> listener) = 0;
};

// What the outbox needs of the sender keys and the sealing.
class OutboxKeys {
public:
    virtual ~OutboxKeys() = default;
    // The scope's own sender key is renewed before its next use.
    virtual QCoro::Task<void> mustRenew(QString scopeId) = 0;
    // Forget a user's cached device list.
    virtual void forgetDevicesOf(const QString& userId) = 0;
    // Seals the kept send again for the devices the service named and stores
    // the row (status 0); throws when it cannot.
    virtual QCoro::Task<void> reAddress(OutboxRow row, StoredWire wire, Json mismatch) = 0;
};

struct ReturnedSend {
    QString conversationId;
    QString text;
    SendHoldReason reason;
    std::optional<QString> replyTo;
    // The message that left the outbox and the thread.
    QString messageId;
};

class OutboxManager : public session::SessionService {
public:
    OutboxManager(OutboxStore& store, OutboxSocket& socket, OutboxKeys& keys, Clock& clock);
    ~OutboxManager();

    // Synchronous: done when it returns.
    QCoro::Task<> start() override;
    // The same as dispose().
    QCoro::Task<> stop() override;
    void dispose();

    // Sends the stored row of this id now, if it is there. Failures of the
    // write are the retries' business.
    QCoro::Task<void> trySendById(QString id);
    // Sends this row as it stands, without reading it back: the caller's
    // transaction has just stored it exactly so. Failures as above.
    QCoro::Task<void> trySend(OutboxRow row);
    // The same with the row's wire form as it was written (not decoded
    // again from the stored bytes).
    QCoro::Task<void> trySend(OutboxRow row, StoredWire wire);
    // Sends every stored row, oldest first; a flush asked for while one runs is dropped.
    QCoro::Task<void> flush();

    Stream<ReturnedSend>& returnedSends() { return returned_; }

    // Attachment messages: a cancelled upload removes the message; a failed
    // one is marked failed (4); a retry puts it back to sending (0).
    QCoro::Task<void> withdrawAttachmentSend(QString id);
    QCoro::Task<void> failAttachmentSend(QString id);
    QCoro::Task<void> retryAttachmentSend(QString id);

    // Observed state, for tests and diagnostics.
    bool hasTimer(const QString& id) const { return timers_.count(id) > 0; }
    int64_t timerCount() const { return static_cast<int64_t>(timers_.size()); }
    size_t heldCount() const { return static_cast<size_t>(held_.size()); }
    bool isHeld(const QString& id) const { return held_.contains(id); }
    std::optional<int> pendingAcks(const QString& id) const;

    // The answer handler (also reachable without a socket, for tests).
    QCoro::Task<void> handleEvent(AnswerEvent event);

private:
    QCoro::Task<void> sendRow(OutboxRow row, std::optional<StoredWire> wire = std::nullopt);
    QCoro::Task<void> handleSendFailure(OutboxRow row);
    void scheduleResend(const QString& id, int64_t delayMs);
    void rememberLast(const OutboxRow& row);
    std::optional<OutboxRow> takeLast(const QString& id);
    QCoro::Task<void> waitInFlight(QString id);
    QCoro::Task<void> finishSecret(QString id, int64_t status);
    QCoro::Task<void> failRefused(QString id);
    QCoro::Task<void> failForPeer(QString id);
    QCoro::Task<void> hold(SendHoldRefusal refusal);
    QCoro::Task<void> returnToComposer(QString id, SendHoldReason reason);
    QCoro::Task<void> reAddress(Json payload);
    void noteWritten(const OutboxRow& row);
    QCoro::Task<void> resendUnconfirmed();

    OutboxStore& store_;
    OutboxSocket& socket_;
    OutboxKeys& keys_;
    Clock& clock_;

    std::map<QString, TimerHandle> timers_;
    std::deque<OutboxRow> lastSends_;
    // Sends marked sent on the current connection, and those of ended
    // connections still to go out again. The service takes a frame in with
    // a batch it stores a moment later, so a connection that ends may take
    // the last frames it carried with it; each goes out once more on the
    // next connection (the service and the receivers take one message id
    // once).
    std::deque<OutboxRow> writtenOnConnection_;
    std::deque<OutboxRow> unconfirmed_;
    std::map<QString, std::pair<uint64_t, Completer<void>>> inFlight_;
    uint64_t flightSeq_ = 0;
    std::map<QString, int> pendingAcks_;
    QSet<QString> held_;
    std::map<QString, std::shared_ptr<Completer<void>>> reAddressChains_;
    bool flushing_ = false;
    Subscription connectedSub_;
    Subscription eventSub_;
    Stream<ReturnedSend> returned_;
    Lifetime lifetime_;
};

}  // namespace kavru::sync
