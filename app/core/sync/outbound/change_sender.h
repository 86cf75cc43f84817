#pragma once

// Sending reactions, edits and deletes: the gates, the local apply, and
// the queuing of the change message under an id of its own.
//
// A change that was applied locally and queued is a success even when its
// first send fails: the queuing makes that first try and only logs its
// failure, the outbox retries it like any message, and reporting a failure
// would make the user send it twice.

#include "base/async/lifetime.h"
#include "core/storage/rows.h"
#include "core/messages/change_notes.h"
#include "core/messages/change_rules.h"
#include "core/messages/message_scope.h"
#include "core/sync/outbound/outbox_wire.h"
#include "core/sync/outbound/send_result.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace kavru::storage {
class Conn;
}

namespace kavru::sync {

// What the outbox needs to seal, apply and store one change message.
struct ChangeQueueRequest {
    QString changeId;
    messages::MessageScope scope;
    QStringList addressedTo;  // the scope's members for a direct scope, else empty
    Bytes payload;            // framed; stamped with the conversation id for a direct scope
    std::vector<DeviceAddress> targets;
    // Runs inside the write transaction with the outbox's change time.
    std::function<void(storage::Conn&, int64_t changeTimeMs)> apply;
};

class ChangeSendContext {
public:
    virtual ~ChangeSendContext() = default;
    virtual QCoro::Task<std::optional<QString>> ownUserId() = 0;
    virtual QCoro::Task<std::optional<int64_t>> ownDeviceId() = 0;
    virtual QCoro::Task<std::optional<storage::Message>> messageById(QString id) = 0;
    virtual QCoro::Task<bool> moderates(QString scopeId, QString userId) = 0;
    virtual QCoro::Task<bool> hasRoomFor(QString rowId, QString emoji) = 0;
    virtual QCoro::Task<std::optional<messages::MessageScope>> resolve(QString id) = 0;
    // The targets of a send, as for a message; throws AddressingFailure.
    virtual QCoro::Task<std::vector<DeviceAddress>> chooseTargets(messages::MessageScope scope,
                                                                  size_t payloadBytes) = 0;
    // Seals, applies and stores in one transaction, then makes the first
    // try; throws only when nothing was kept.
    virtual QCoro::Task<void> queueChange(ChangeQueueRequest request) = 0;
    // Forgets the listed devices of a user (one of them vanished).
    virtual void invalidateDeviceCacheForUser(const QString& userId) = 0;
    // After the queuing committed: the files of the rows its apply step deleted.
    virtual QCoro::Task<void> removeFilesOfDeleted(messages::DeletedFiles deleted) = 0;
    virtual QString newId() = 0;
    // The own change applied in the write transaction (applyOwnChange);
    // the files of a row it deletes go into `deleted`.
    virtual void applyOwn(storage::Conn& c, const messages::ChangeNote& note, const QString& rowId,
                          int64_t changeTimeMs, const QString& ownUserId, messages::DeletedFiles& deleted) = 0;
};

// The own change applied inside its write transaction: the target row is
// read again there and, when it still exists, the change applies with
// ChangeNotes::applyOwn. An edit whose time is not after the row's last
// edit, or a reaction whose time is not after the own reaction's stamp for
// that emoji, takes that time plus 1 ms (with clocks a little apart the
// device would otherwise refuse its own change while its peers take it).
// Answers whether the change applied.
bool applyOwnChange(storage::Conn& c, messages::ChangeNotes& changes, const messages::ChangeNote& note,
                    const QString& rowId, int64_t changeTimeMs, const QString& ownUserId,
                    messages::DeletedFiles& deleted);

class MessageChangeSender {
public:
    explicit MessageChangeSender(ChangeSendContext& context) : context_(context) {}

    QCoro::Task<MessageSendResult> sendReaction(storage::Message row, QString emoji, bool on);
    QCoro::Task<MessageSendResult> sendEdit(storage::Message row, QString newText);
    QCoro::Task<MessageSendResult> sendDelete(storage::Message row);

private:
    enum class Kind { react, edit, remove };
    QCoro::Task<MessageSendResult> send(storage::Message row, QString ownUserId, Kind kind, QString text, bool on);
    ChangeSendContext& context_;
    Lifetime lifetime_;
};

}  // namespace kavru::sync
