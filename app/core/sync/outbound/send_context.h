#pragma once

// The send pipeline and the change sender over the program's services: the
// session's items, the scopes (whose kinds the encryption layer reads back
// through ScopeKinds), the stored rows, the device lists of the sender-key
// manager, the picture directory's deleted accounts, and the sealing
// enqueue.

#include "base/random/random_source.h"
#include "core/crypto/ports/services.h"
#include "core/crypto/sender_key_manager.h"
#include "core/messages/change_notes.h"
#include "core/messages/message_scope.h"
#include "core/settings/token_storage.h"
#include "core/sync/outbound/change_sender.h"
#include "core/sync/outbound/message_sender.h"
#include "core/sync/outbound/sealing_enqueue.h"
#include "core/sync/picture_directory.h"

#include <map>
#include <string>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::sync {

// The scopes this device resolved, and their kinds for the encryption
// layer's synchronous look-up (made on the loop before its transactions).
class ScopeKinds final : public crypto::ScopeResolver {
public:
    explicit ScopeKinds(messages::MessageScopeResolver& scopes) : scopes_(scopes) {}
    QCoro::Task<std::optional<messages::MessageScope>> resolve(QString id);
    std::optional<crypto::ScopeKind> kindOf(const std::string& scopeId) override;

private:
    messages::MessageScopeResolver& scopes_;
    std::map<std::string, crypto::ScopeKind> kinds_;
};

struct SendCollaborators {
    TokenStorage& tokens;
    storage::AppDatabase& db;
    ScopeKinds& scopes;
    crypto::SenderKeyManager& senderKeys;
    DeletedAccounts& deleted;
    SealingEnqueue& enqueue;
    messages::ChangeNotes& changes;
    RandomSource& random;
};

class SendPipelineContext final : public SendContext, public ChangeSendContext {
public:
    explicit SendPipelineContext(SendCollaborators with) : w_(with) {}

    // Both faces.
    QCoro::Task<std::optional<QString>> ownUserId() override { return w_.tokens.getUserId(); }
    QCoro::Task<std::optional<int64_t>> ownDeviceId() override { return w_.tokens.getDeviceId(); }
    QString newId() override;
    QCoro::Task<std::optional<messages::MessageScope>> resolve(QString id) override {
        return w_.scopes.resolve(std::move(id));
    }
    QCoro::Task<std::optional<storage::Message>> messageById(QString id) override;

    // Addressing.
    QCoro::Task<bool> knownDeleted(QString userId) override { return w_.deleted.knownDeleted(std::move(userId)); }
    QCoro::Task<bool> hasNoDevices(QString userId) override;
    QCoro::Task<bool> askDeleted(QString userId) override { return w_.deleted.askDeleted(std::move(userId)); }
    QCoro::Task<std::optional<std::vector<DeviceAddress>>> directTargets(QString peer) override;
    QCoro::Task<std::vector<DeviceAddress>> groupTargets(QStringList members) override;
    void invalidateDeviceCacheForUser(const QString& userId) override;

    // Messages.
    QCoro::Task<void> enqueue(OutboxSendRequest request) override;

    // Changes.
    QCoro::Task<bool> moderates(QString scopeId, QString userId) override;
    QCoro::Task<bool> hasRoomFor(QString rowId, QString emoji) override;
    QCoro::Task<std::vector<DeviceAddress>> chooseTargets(messages::MessageScope scope, size_t payloadBytes) override;
    QCoro::Task<void> queueChange(ChangeQueueRequest request) override;
    QCoro::Task<void> removeFilesOfDeleted(messages::DeletedFiles deleted) override {
        return w_.changes.removeFilesOfDeleted(std::move(deleted));
    }
    void applyOwn(storage::Conn& c, const messages::ChangeNote& note, const QString& rowId, int64_t changeTimeMs,
                  const QString& ownUserId, messages::DeletedFiles& deleted) override {
        applyOwnChange(c, w_.changes, note, rowId, changeTimeMs, ownUserId, deleted);
    }

private:
    SendCollaborators w_;
};

}  // namespace kavru::sync
