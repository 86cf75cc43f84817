#include "core/sync/outbound/send_context.h"

#include "base/random/uuid.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/sync/outbound/addressing.h"

namespace kavru::sync {
QCoro::Task<std::optional<messages::MessageScope>> ScopeKinds::resolve(QString id) {
    auto resolving = scopes_.resolve(std::move(id));
    std::optional<messages::MessageScope> scope = co_await resolving;
    if (scope) {
        kinds_[scope->id.toStdString()] = scope->kind == messages::MessageScopeKind::direct ? crypto::ScopeKind::direct
                                          : scope->kind == messages::MessageScopeKind::group
                                              ? crypto::ScopeKind::group
                                              : crypto::ScopeKind::secret;
    }
    co_return scope;
}

std::optional<crypto::ScopeKind> ScopeKinds::kindOf(const std::string& scopeId) {
    const auto it = kinds_.find(scopeId);
    if (it == kinds_.end()) return std::nullopt;
    return it->second;
}

QString SendPipelineContext::newId() {
    return uuidV4(w_.random);
}

QCoro::Task<std::optional<storage::Message>> SendPipelineContext::messageById(QString id) {
    return w_.db.messageById(std::move(id));
}

QCoro::Task<bool> SendPipelineContext::hasNoDevices(QString userId) {
    return w_.senderKeys.hasNoDevices(userId.toStdString());
}

QCoro::Task<std::optional<std::vector<DeviceAddress>>> SendPipelineContext::directTargets(QString peer) {
    std::optional<std::vector<DeviceAddress>> out;
    try {
        auto building = w_.senderKeys.buildDirectSendTargets(peer.toStdString());
        out = co_await building;
    } catch (const crypto::NoActiveDevice&) {}
    co_return out;
}

QCoro::Task<std::vector<DeviceAddress>> SendPipelineContext::groupTargets(QStringList members) {
    std::vector<std::string> ids;
    for (const auto& m : members) ids.push_back(m.toStdString());
    auto building = w_.senderKeys.buildGroupSendTargets(ids);
    std::vector<DeviceAddress> targets = co_await building;
    co_return targets;
}

void SendPipelineContext::invalidateDeviceCacheForUser(const QString& userId) {
    w_.senderKeys.invalidateDeviceCacheForUser(userId.toStdString());
}

QCoro::Task<void> SendPipelineContext::enqueue(OutboxSendRequest request) {
    try {
        auto enqueuing = w_.enqueue.enqueue(std::move(request));
        co_await enqueuing;
    } catch (const DeviceGone& gone) {
        // Only the vanished device's user is listed again before the retry.
        invalidateDeviceCacheForUser(gone.userId());
        throw;
    }
}

QCoro::Task<bool> SendPipelineContext::moderates(QString scopeId, QString userId) {
    return w_.db.run(storage::q::moderates, std::move(scopeId), std::move(userId));
}

QCoro::Task<bool> SendPipelineContext::hasRoomFor(QString rowId, QString emoji) {
    auto reading =
        w_.db.run([rowId, emoji](storage::Conn& c) { return messages::ChangeNotes::hasRoomFor(c, rowId, emoji); });
    co_return co_await reading;
}

QCoro::Task<std::vector<DeviceAddress>> SendPipelineContext::chooseTargets(messages::MessageScope scope,
                                                                           size_t payloadBytes) {
    SendContext& self = *this;
    auto choosing = sync::chooseTargets(self, std::move(scope), payloadBytes);
    co_return co_await choosing;
}

QCoro::Task<void> SendPipelineContext::queueChange(ChangeQueueRequest request) {
    auto queuing = w_.enqueue.enqueueChange(std::move(request));
    co_await queuing;
}

}  // namespace kavru::sync
