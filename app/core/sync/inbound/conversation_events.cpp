#include "core/sync/inbound/conversation_events.h"

#include "base/bytes/encoding.h"

#include <QTimeZone>

namespace kavru::sync {
namespace {

std::optional<QString> ackOf(const std::optional<QString>& id) {
    if (id && !id->isEmpty()) return id;
    return std::nullopt;
}

bool present(const std::optional<QString>& v) {
    return v && !v->isEmpty();
}

}  // namespace

std::optional<UserIdentityUpsert> identityUpsertFrom(const QString& userId, const std::optional<QString>& username,
                                                     const std::optional<QString>& displayName) {
    const QString u = username.value_or(QString()).trimmed();
    const QString d = displayName.value_or(QString()).trimmed();
    if (u.isEmpty() && d.isEmpty()) return std::nullopt;
    UserIdentityUpsert out{userId, std::nullopt, std::nullopt};
    if (!u.isEmpty()) out.username = u;
    if (!d.isEmpty()) out.displayName = d;
    return out;
}

std::optional<QDateTime> parseWireTime(const Json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    const QString s = QString::fromStdString(value->get<std::string>());
    if (s.isEmpty()) return std::nullopt;
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    if (t.toUTC().date().year() <= 1) return std::nullopt;
    return t;
}

std::optional<QString> decodeGroupName(const Json* value) {
    if (!value || !value->is_string() || value->get<std::string>().empty()) return std::nullopt;
    const auto bytes = fromBase64(value->get<std::string>());
    if (!bytes) return std::nullopt;
    const QString name =
        QString::fromUtf8(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()))
            .trimmed();
    if (name.isEmpty()) return std::nullopt;
    return name;
}

DirectCreatedEnvelope DirectCreatedEnvelope::fromJson(const Json& p) {
    DirectCreatedEnvelope e;
    e.conversationId = optional<QString>(p, "conversation_id");
    e.createdBy = optional<QString>(p, "created_by");
    e.createdByUsername = optional<QString>(p, "created_by_username");
    e.participantId = optional<QString>(p, "participant_id");
    e.participantUsername = optional<QString>(p, "participant_username");
    e.createdByDisplayName = optional<QString>(p, "created_by_display_name");
    e.participantDisplayName = optional<QString>(p, "participant_display_name");
    e.createdAt = parseWireTime(memberOf(p, "created_at"));
    e.messageId = optional<QString>(p, "message_id");
    return e;
}

GroupCreatedEnvelope GroupCreatedEnvelope::fromJson(const Json& p) {
    GroupCreatedEnvelope e;
    e.conversationId = optional<QString>(p, "conversation_id");
    e.createdBy = optional<QString>(p, "created_by");
    e.createdByUsername = optional<QString>(p, "created_by_username");
    e.groupName = decodeGroupName(memberOf(p, "group_name_enc"));
    e.createdAt = parseWireTime(memberOf(p, "created_at"));
    if (const Json* list = memberOf(p, "member_ids"); list && list->is_array()) {
        QStringList ids;
        for (const Json& item : *list) {
            if (item.is_string() && !item.get<std::string>().empty())
                ids.push_back(QString::fromStdString(item.get<std::string>()));
        }
        e.memberIds = ids;
    }
    e.messageId = optional<QString>(p, "message_id");
    return e;
}

GroupUpdatedEnvelope GroupUpdatedEnvelope::fromJson(const Json& p) {
    GroupUpdatedEnvelope e;
    e.conversationId = optional<QString>(p, "conversation_id");
    e.groupName = decodeGroupName(memberOf(p, "group_name_enc"));
    e.messageId = optional<QString>(p, "message_id");
    e.hasIcon = p.is_object() && p.contains("icon");
    e.icon = optional<QString>(p, "icon");
    return e;
}

MemberChangedEnvelope MemberChangedEnvelope::fromJson(const Json& p) {
    MemberChangedEnvelope e;
    e.conversationId = optional<QString>(p, "conversation_id");
    e.action = optional<QString>(p, "action");
    e.userId = optional<QString>(p, "user_id");
    e.username = optional<QString>(p, "username");
    (void)optional<QString>(p, "by_user_id");  // must be a text when present; not kept
    e.messageId = optional<QString>(p, "message_id");
    return e;
}

DirectCreatedEffects handleDirectCreated(const DirectCreatedEnvelope& e, const std::optional<QString>& own, bool stored,
                                         const QDateTime& now) {
    DirectCreatedEffects fx;
    if (!present(e.conversationId) || !present(e.createdBy) || !present(e.participantId)) return fx;
    if (auto u = identityUpsertFrom(*e.createdBy, e.createdByUsername, e.createdByDisplayName))
        fx.upserts.push_back(*u);
    if (auto u = identityUpsertFrom(*e.participantId, e.participantUsername, e.participantDisplayName))
        fx.upserts.push_back(*u);
    // A conversation already stored has nothing left to wait for: the event
    // is acknowledged, or the service would deliver it again at every connect.
    if (stored) {
        fx.acknowledge = ackOf(e.messageId);
        return fx;
    }
    if (!own || own->isEmpty()) return fx;
    const bool mine = *e.createdBy == *own;
    const QString peer = mine ? *e.participantId : *e.createdBy;
    const QString name = (mine ? e.participantUsername : e.createdByUsername).value_or(QString()).trimmed();
    fx.insert = DirectConversationInsert{*e.conversationId, e.createdAt.value_or(now), peer,
                                         name.isEmpty() ? std::nullopt : std::optional<QString>(name)};
    fx.acknowledge = ackOf(e.messageId);
    return fx;
}

GroupCreatedEffects handleGroupCreated(const GroupCreatedEnvelope& e, const std::optional<QString>& own, bool stored,
                                       const QDateTime& now, const std::optional<QStringList>& fetched) {
    GroupCreatedEffects fx;
    if (!e.conversationId || !e.createdBy) return fx;
    fx.creator = identityUpsertFrom(*e.createdBy, e.createdByUsername);
    if (stored) {
        fx.rename = e.groupName;
        fx.acknowledge = ackOf(e.messageId);  // as for a stored direct conversation
        return fx;
    }
    GroupConversationInsert insert;
    insert.conversationId = *e.conversationId;
    insert.creator = *e.createdBy;
    if (e.memberIds && !e.memberIds->isEmpty()) {
        insert.memberIds = *e.memberIds;
        insert.membersKnown = true;
    } else if (fetched && !fetched->isEmpty()) {
        insert.memberIds = *fetched;
        insert.membersKnown = true;
    } else {
        insert.memberIds = QStringList{*e.createdBy};
        if (own && !own->isEmpty() && *own != *e.createdBy) insert.memberIds.push_back(*own);
    }
    insert.createdAt = e.createdAt.value_or(now);
    insert.groupName = e.groupName;
    fx.insert = insert;
    fx.acknowledge = ackOf(e.messageId);
    return fx;
}

GroupUpdatedEffects handleGroupUpdated(const GroupUpdatedEnvelope& e, bool stored) {
    GroupUpdatedEffects fx;
    if (!stored) return fx;
    if (!e.groupName && !e.hasIcon) {
        fx.acknowledge = ackOf(e.messageId);  // nothing to apply, nothing to wait for
        return fx;
    }
    fx.rename = e.groupName;
    fx.stampIcon = e.hasIcon;
    fx.icon = e.icon;
    fx.acknowledge = ackOf(e.messageId);
    return fx;
}

MemberChangedEffects handleMemberChanged(const MemberChangedEnvelope& e, const std::optional<QString>& own,
                                         const std::optional<ConversationSnapshot>& snapshot) {
    MemberChangedEffects fx;
    if (!e.conversationId || !e.action || !e.userId) return fx;
    fx.upsert = identityUpsertFrom(*e.userId, e.username);
    if (!own) return fx;
    const QString& member = *e.userId;
    const bool self = member == *own;
    if (!snapshot && e.isArrival() && self) {
        fx.forget.push_back(member);
        fx.join = *e.conversationId;
    } else if (snapshot && snapshot->isGroup()) {
        QStringList members = snapshot->memberIds;
        if (e.isArrival() && !members.contains(member)) members.push_back(member);
        if (e.isDeparture()) members.removeAll(member);
        fx.newMembers = members;
        fx.forget.push_back(member);
        if (e.isDeparture() && !self) fx.renew = *e.conversationId;
        if (e.isDeparture() && self) fx.deleteKeysOf = *e.conversationId;
    } else {
        fx.forget.push_back(member);
    }
    fx.acknowledge = ackOf(e.messageId);
    return fx;
}

}  // namespace kavru::sync
