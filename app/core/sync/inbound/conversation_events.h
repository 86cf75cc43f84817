#pragma once

// Conversation, group and member events: envelopes and the pure decisions
// the router applies ("direct_created", "group_created", "group_updated",
// "member_changed").

#include "base/json/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavru::sync {

// A user's names learned from a frame: both trimmed; none when both are empty.
struct UserIdentityUpsert {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> displayName;
    bool operator==(const UserIdentityUpsert&) const = default;
};
std::optional<UserIdentityUpsert> identityUpsertFrom(const QString& userId, const std::optional<QString>& username,
                                                     const std::optional<QString>& displayName = std::nullopt);

// A non-empty ISO 8601 text; none when unparsable or at year 1 or earlier.
std::optional<QDateTime> parseWireTime(const Json* value);
// Base64 of UTF-8, trimmed; none when malformed or empty.
std::optional<QString> decodeGroupName(const Json* value);

struct ConversationSnapshot {
    QString kind;
    QStringList memberIds;
    bool isGroup() const { return kind == QLatin1String("group"); }
};

// Envelopes: a text field holding another kind throws JsonReadError.
struct DirectCreatedEnvelope {
    std::optional<QString> conversationId, createdBy, createdByUsername, participantId, participantUsername,
        createdByDisplayName, participantDisplayName;
    std::optional<QDateTime> createdAt;
    std::optional<QString> messageId;
    static DirectCreatedEnvelope fromJson(const Json& payload);
};
struct GroupCreatedEnvelope {
    std::optional<QString> conversationId, createdBy, createdByUsername, groupName;
    std::optional<QDateTime> createdAt;
    std::optional<QStringList> memberIds;
    std::optional<QString> messageId;
    static GroupCreatedEnvelope fromJson(const Json& payload);
};
struct GroupUpdatedEnvelope {
    std::optional<QString> conversationId, groupName, messageId;
    bool hasIcon = false;
    std::optional<QString> icon;
    static GroupUpdatedEnvelope fromJson(const Json& payload);
};
struct MemberChangedEnvelope {
    std::optional<QString> conversationId, action, userId, username, messageId;
    bool isArrival() const { return action == QStringLiteral("added"); }
    bool isDeparture() const { return action == QStringLiteral("removed") || action == QStringLiteral("left"); }
    static MemberChangedEnvelope fromJson(const Json& payload);
};

struct DirectConversationInsert {
    QString conversationId;
    QDateTime createdAt;
    QString peerId;
    std::optional<QString> peerName;
    bool operator==(const DirectConversationInsert&) const = default;
};
struct DirectCreatedEffects {
    std::vector<UserIdentityUpsert> upserts;
    std::optional<DirectConversationInsert> insert;
    std::optional<QString> acknowledge;
    bool operator==(const DirectCreatedEffects&) const = default;
};
DirectCreatedEffects handleDirectCreated(const DirectCreatedEnvelope& e, const std::optional<QString>& ownUserId,
                                         bool stored, const QDateTime& now);

struct GroupConversationInsert {
    QString conversationId;
    QString creator;
    QStringList memberIds;
    bool membersKnown = false;
    QDateTime createdAt;
    std::optional<QString> groupName;
    bool operator==(const GroupConversationInsert&) const = default;
};
struct GroupCreatedEffects {
    std::optional<UserIdentityUpsert> creator;
    std::optional<GroupConversationInsert> insert;
    std::optional<QString> rename;
    std::optional<QString> acknowledge;
    bool operator==(const GroupCreatedEffects&) const = default;
};
GroupCreatedEffects handleGroupCreated(const GroupCreatedEnvelope& e, const std::optional<QString>& ownUserId,
                                       bool stored, const QDateTime& now, const std::optional<QStringList>& fetched);

struct GroupUpdatedEffects {
    std::optional<QString> rename;
    bool stampIcon = false;
    std::optional<QString> icon;
    std::optional<QString> acknowledge;
    bool operator==(const GroupUpdatedEffects&) const = default;
};
GroupUpdatedEffects handleGroupUpdated(const GroupUpdatedEnvelope& e, bool stored);

struct MemberChangedEffects {
    std::optional<UserIdentityUpsert> upsert;
    QStringList forget;
    std::optional<QStringList> newMembers;
    std::optional<QString> renew;
    std::optional<QString> deleteKeysOf;
    std::optional<QString> join;
    std::optional<QString> acknowledge;
    bool operator==(const MemberChangedEffects&) const = default;
};
MemberChangedEffects handleMemberChanged(const MemberChangedEnvelope& e, const std::optional<QString>& ownUserId,
                                         const std::optional<ConversationSnapshot>& snapshot);

}  // namespace kavru::sync
