#pragma once

// What the sync engine hands to the picture directory: names and picture
// stamps of users, groups and servers as events and member lists carry
// them, accounts known to be deleted, and the directory's answer whether
// an account was deleted (asked of the service once and remembered).

#include "core/model/face_kind.h"
#include "core/network/conversation_api.h"
#include "core/sync/inbound/conversation_events.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace kavru::sync {

class FaceUpdates {
public:
    virtual ~FaceUpdates() = default;
    virtual QCoro::Task<void> applyIdentity(UserIdentityUpsert upsert) = 0;
    // The names and picture stamps of a member list (deleted accounts marked deleted).
    virtual QCoro::Task<void> upsertMembers(std::vector<kavru::ConversationMember> members) = 0;
    virtual QCoro::Task<void> upsertStamped(FaceKind kind, QString ownerId, std::optional<QString> stamp) = 0;
    virtual QCoro::Task<void> markDeleted(QString userId) = 0;
};

class DeletedAccounts {
public:
    virtual ~DeletedAccounts() = default;
    // What the directory already holds, without asking.
    virtual QCoro::Task<bool> knownDeleted(QString userId) = 0;
    // Asks the service and remembers the answer.
    virtual QCoro::Task<bool> askDeleted(QString userId) = 0;
};

}  // namespace kavru::sync
