#include "core/sync/outbound/addressing.h"

namespace kavru::sync {

QCoro::Task<bool> isDeletedAccount(AddressingPorts& ports, QString peer) {
    if (co_await ports.knownDeleted(peer)) co_return true;
    bool noDevices = false;
    try {
        noDevices = co_await ports.hasNoDevices(peer);
    } catch (...) {
        noDevices = false;
    }
    if (!noDevices) co_return false;
    const bool deleted = co_await ports.askDeleted(peer);
    co_return deleted;
}

QCoro::Task<std::vector<DeviceAddress>> chooseTargets(AddressingPorts& ports, messages::MessageScope scope,
                                                      size_t payloadBytes) {
    if (scope.kind == messages::MessageScopeKind::direct) {
        const QString peer = scope.memberIds.value(0);
        if (co_await isDeletedAccount(ports, peer)) throw AddressingFailure(MessageSendFailureReason::accountDeleted);
        auto targets = co_await ports.directTargets(peer);
        if (!targets) throw AddressingFailure(MessageSendFailureReason::noActiveDevice);
        co_return std::move(*targets);
    }
    if (scope.kind == messages::MessageScopeKind::group && scope.memberIds.isEmpty()) {
        throw AddressingFailure(MessageSendFailureReason::groupMembersMissing);
    }
    if (!senderKeyPayloadFits(payloadBytes)) throw AddressingFailure(MessageSendFailureReason::messageTooLong);
    auto targets = co_await ports.groupTargets(scope.memberIds);
    if (targets.empty()) throw AddressingFailure(MessageSendFailureReason::noRecipients);
    co_return targets;
}

}  // namespace kavru::sync
