/*
 * Turns the members state into plain maps for QML and turns a chosen verb back into an action. A
 * card and the role assignment rows both start by finding the member in the state, and both are
 * snapshots that must be built again when the state changes. The verb kinds written into a card
 * are the strings that running a verb accepts, so the two mappings have to change together.
 */
#include "features/servers/member_cards.h"

#include "features/servers/role_form.h"

namespace kavru::servers {

namespace {

// Kinds a card does not offer give an empty name, which makes the card leave the verb out. There
// is no default case, so a compiler that checks enum switches can point out a newly added kind.
QString memberVerbKindName(community::MemberVerbKind kind) {
    switch (kind) {
    case community::MemberVerbKind::leave:
        return QStringLiteral("leave");
    case community::MemberVerbKind::roles:
        return QStringLiteral("roles");
    case community::MemberVerbKind::transferOwnership:
        return QStringLiteral("transfer");
    case community::MemberVerbKind::kick:
        return QStringLiteral("kick");
    case community::MemberVerbKind::ban:
        return QStringLiteral("ban");
    case community::MemberVerbKind::serverMute:
    case community::MemberVerbKind::serverUnmute:
    case community::MemberVerbKind::moveTo:
    case community::MemberVerbKind::disconnect:
        break;
    }
    return {};
}

// The pointer refers into the state's member list and is good only while that list is unchanged.
// Should an id occur twice, the last entry wins.
const ServerMember* listedMember(const community::ServerMembersState& state, const QString& userId) {
    const ServerMember* found = nullptr;
    for (const ServerMember& m : state.members) {
        if (m.userId == userId) found = &m;
    }
    return found;
}

}  // namespace

QString memberLabelOf(const ServerMember& member) {
    // Trimming only decides whether a name counts as blank; the name itself is returned with its
    // spaces. A display name of two spaces falls through to the user name.
    if (member.displayName && !member.displayName->trimmed().isEmpty()) return *member.displayName;
    if (member.username && !member.username->trimmed().isEmpty()) return *member.username;
    return member.userId;
}

QVariantMap memberCardOf(const community::ServerMembersState& state, const QString& userId,
                         const std::optional<Permissions>& permissions, const AppLocalizations& texts) {
    const ServerMember* member = listedMember(state, userId);
    if (!member) return {};
    const bool self = member->userId == state.selfUserId;
    QVariantList roles;
    for (const Role& role : state.rolesOf(*member)) {
        roles.push_back(QVariantMap{
            {"id", role.id}, {"name", role.name}, {"color", role.color ? roleColourHex(*role.color) : QString()}});
    }
    QVariantList verbs;
    const community::MemberVerbFacts facts{state.callerRole(), self, *member, permissions};
    for (const community::MemberVerb& verb : community::memberActions(texts, facts, {})) {
        const QString kind = memberVerbKindName(verb.kind);
        if (kind.isEmpty()) continue;
        // A verb without a key of its own gets one from its kind, such as "user-card-kick".
        verbs.push_back(QVariantMap{{"kind", kind},
                                    {"key", verb.key.isEmpty() ? QStringLiteral("user-card-") + kind : verb.key},
                                    {"label", verb.label},
                                    {"destructive", verb.destructive}});
    }
    return QVariantMap{{"id", member->userId},
                       {"name", memberLabelOf(*member)},
                       {"handle", member->username ? QStringLiteral("@") + *member->username : QString()},
                       {"self", self},
                       {"bot", member->isBot},
                       {"roles", roles},
                       {"verbs", verbs}};
}

QString runMemberCardVerb(community::ServerMembersBloc& members, const QString& kind, const QString& userId) {
    // Answered before anything is added to the bloc, because these two need a further step from
    // the user.
    if (kind == QLatin1String("roles") || kind == QLatin1String("transfer")) return kind;
    // The values are wrapped in optional because a bare enum value and nullopt share no common
    // type. An unknown kind ends as nullopt, so nothing is run and the answer is empty.
    const std::optional<community::MemberVerbKind> verb =
        kind == QLatin1String("leave")  ? std::optional(community::MemberVerbKind::leave)
        : kind == QLatin1String("kick") ? std::optional(community::MemberVerbKind::kick)
        : kind == QLatin1String("ban")  ? std::optional(community::MemberVerbKind::ban)
                                        : std::nullopt;
    if (verb) community::runMemberVerb(members, *verb, userId);
    return {};
}

QVariantList roleAssignmentRows(const community::ServerMembersState& state, const QString& userId) {
    const ServerMember* member = listedMember(state, userId);
    // A member who is not listed, or whose role ids are absent, counts as holding no roles; the
    // rows are still returned, each with "held" false.
    const QStringList held = member && member->roleIds ? *member->roleIds : QStringList();
    QVariantList out;
    for (const Role& role : state.assignable()) {
        out.push_back(QVariantMap{{"id", role.id},
                                  {"name", role.name},
                                  {"color", role.color ? roleColourHex(*role.color) : QString()},
                                  {"held", held.contains(role.id)}});
    }
    return out;
}

}  // namespace kavru::servers
