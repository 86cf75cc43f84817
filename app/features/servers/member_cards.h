#pragma once

// A member's card as the members page and the workspace's members pane
// show it: the name, the handle, the roles held and the moderation verbs,
// and what choosing a verb does. Also the rows of the role assignment
// sheet.

#include "core/community/member_moderation.h"
#include "core/community/server_members.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace kavru::servers {

// The name a member is shown by: the display name, else the user name,
// else the id.
QString memberLabelOf(const ServerMember& member);

// {id, name, handle, self, roles: [{id, name, color}], verbs: [{kind,
// key, label, destructive}]}; empty for a user who is not listed. Kinds:
// "leave", "roles", "transfer", "kick", "ban".
QVariantMap memberCardOf(const community::ServerMembersState& state, const QString& userId,
                         const std::optional<Permissions>& permissions, const AppLocalizations& texts);

// Adds the event of a verb that acts at once and answers "" ; answers
// "roles" or "transfer" for a verb that opens the sheet or asks first.
QString runMemberCardVerb(community::ServerMembersBloc& members, const QString& kind, const QString& userId);

// The roles the user may hand out, each {id, name, color, held} for the
// member.
QVariantList roleAssignmentRows(const community::ServerMembersState& state, const QString& userId);

}  // namespace kavru::servers
