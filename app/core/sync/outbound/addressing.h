#pragma once

// Choosing the recipient devices of a send (messages, changes, forwards):
// the refusals for a deleted peer, a peer without devices, a group without
// members, an oversized sender-key payload and a send without recipients.

#include "core/messages/message_scope.h"
#include "core/sync/outbound/outbox_wire.h"
#include "core/sync/outbound/send_result.h"

#include <QCoroTask>

#include <optional>
#include <vector>

namespace kavru::sync {

// What addressing needs of the picture directory and the sender-key manager.
class AddressingPorts {
public:
    virtual ~AddressingPorts() = default;
    virtual QCoro::Task<bool> knownDeleted(QString userId) = 0;  // the directory says deleted
    virtual QCoro::Task<bool> hasNoDevices(QString userId) = 0;  // may throw
    virtual QCoro::Task<bool> askDeleted(QString userId) = 0;    // asks the service and remembers
    // Every device of the peer (fetched again once when empty), then this
    // account's other devices; none when the peer still has no device.
    virtual QCoro::Task<std::optional<std::vector<DeviceAddress>>> directTargets(QString peer) = 0;
    // Every device of every member except this very device.
    virtual QCoro::Task<std::vector<DeviceAddress>> groupTargets(QStringList members) = 0;
};

QCoro::Task<bool> isDeletedAccount(AddressingPorts& ports, QString peer);

// Throws AddressingFailure with the refusal's reason.
QCoro::Task<std::vector<DeviceAddress>> chooseTargets(AddressingPorts& ports, messages::MessageScope scope,
                                                      size_t payloadBytes);

}  // namespace kavru::sync
