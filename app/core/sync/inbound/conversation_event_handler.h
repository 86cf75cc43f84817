#pragma once

// The router's handling of conversation, group and member events
// ("direct_created", "group_created", "group_updated", "member_changed"):
// parse the payload into its envelope, gather the local facts, call the
// pure decision and apply its effects in order. The router acknowledges the
// event's "message_id" when `handle` answers true.
//
// A payload field of the wrong kind (a number where a text is expected)
// throws JsonReadError before anything is applied; failures of the database
// or of the picture directory propagate from where they occur, with what was
// applied before kept. Inside the router both end the event's task without an
// acknowledgement (the spawned task logs the error), so the service delivers
// the event again.

#include "base/async/lifetime.h"
#include "base/time/clock.h"
#include "core/network/conversation_api.h"
#include "core/model/face_kind.h"
#include "core/sync/inbound/conversation_events.h"
#include "core/sync/inbound/route_families.h"
#include "core/sync/inbound/route_table.h"
#include "core/sync/picture_directory.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace kavru {
class TokenStorage;
namespace crypto {
class SenderKeyManager;
}
namespace storage {
class AppDatabase;
}
}  // namespace kavru

namespace kavru::sync {

// What the handler needs besides the database.
class ConversationEventPorts {
public:
    virtual ~ConversationEventPorts() = default;
    // The signed-in user's id; none when not known.
    virtual QCoro::Task<std::optional<QString>> ownUserId() = 0;
    // The service's member list of a conversation (throws its refusals).
    virtual QCoro::Task<std::vector<kavru::ConversationMember>> getMembers(QString conversationId) = 0;
    // The service's conversation list of the signed-in user.
    virtual QCoro::Task<std::vector<kavru::Conversation>> listConversations() = 0;
    // A user's names learned from the event, into the picture directory.
    virtual QCoro::Task<void> applyIdentity(UserIdentityUpsert upsert) = 0;
    // Forgets the cached device list of a user (sender keys).
    virtual void forgetDevicesOf(const QString& userId) = 0;
    // Marks the own sender key of a scope to be renewed before its next send.
    virtual QCoro::Task<void> mustRenew(QString scopeId) = 0;
    // The picture directory: the names and picture stamps of a member list
    // (deleted accounts marked deleted), and one owner's picture stamp.
    virtual QCoro::Task<void> upsertMembers(std::vector<kavru::ConversationMember> members) = 0;
    virtual QCoro::Task<void> upsertStamped(FaceKind kind, QString ownerId, std::optional<QString> stamp) = 0;
};

// The ports over the service's conversation calls, the session's items,
// the sender keys and the picture directory.
class ApiConversationEventPorts final : public ConversationEventPorts {
public:
    // Every collaborator must outlive this object.
    ApiConversationEventPorts(kavru::ConversationApi& api, TokenStorage& tokens, crypto::SenderKeyManager& senderKeys,
                              FaceUpdates& faces)
        : api_(api), tokens_(tokens), senderKeys_(senderKeys), faces_(faces) {}

    QCoro::Task<std::optional<QString>> ownUserId() override;
    QCoro::Task<std::vector<kavru::ConversationMember>> getMembers(QString conversationId) override;
    QCoro::Task<std::vector<kavru::Conversation>> listConversations() override;
    QCoro::Task<void> applyIdentity(UserIdentityUpsert upsert) override;
    void forgetDevicesOf(const QString& userId) override;
    QCoro::Task<void> mustRenew(QString scopeId) override;
    QCoro::Task<void> upsertMembers(std::vector<kavru::ConversationMember> members) override;
    QCoro::Task<void> upsertStamped(FaceKind kind, QString ownerId, std::optional<QString> stamp) override;

private:
    kavru::ConversationApi& api_;
    TokenStorage& tokens_;
    crypto::SenderKeyManager& senderKeys_;
    FaceUpdates& faces_;
};

class ConversationEventHandler final : public ConversationRoutes {
public:
    // db: the local database (conversations table, scope keys). ports: the
    // session, the service, sender keys and the picture directory. clock:
    // "now" for a creation event without a creation time. All three must
    // outlive the handler; it keeps no state between events.
    ConversationEventHandler(storage::AppDatabase& db, ConversationEventPorts& ports, Clock& clock);

    // Handles one event of the family; answers whether to acknowledge it.
    // Throws as described above.
    QCoro::Task<bool> handle(ConversationFrame kind, Json payload) override;

private:
    QCoro::Task<bool> directCreated(Json payload);
    QCoro::Task<bool> groupCreated(Json payload);
    QCoro::Task<bool> groupUpdated(Json payload);
    QCoro::Task<bool> memberChanged(Json payload);
    // The member ids of a conversation fetched from the service, their names
    // and pictures recorded; none on any failure.
    QCoro::Task<std::optional<QStringList>> fetchAndNameMembers(QString conversationId);
    // Stores a group the own user was added to; answers whether the event
    // may be acknowledged.
    QCoro::Task<bool> joinGroup(QString conversationId);
    // The group's creation time, admin, name and icon from the service's
    // list; failures are ignored.
    QCoro::Task<void> completeJoinedGroup(QString conversationId);
    QCoro::Task<void> applyIdentity(const std::optional<UserIdentityUpsert>& upsert);
    QDateTime now() const;

    storage::AppDatabase& db_;
    ConversationEventPorts& ports_;
    Clock& clock_;
    // An event's steps that resume after the handler is gone touch nothing.
    Lifetime lifetime_;
};

}  // namespace kavru::sync
