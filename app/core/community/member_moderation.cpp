#include "core/community/member_moderation.h"

#include "core/community/community_texts.h"

#include <algorithm>

namespace kavru::community {

namespace {

constexpr TextPair kVerbLeave{"Leave server", "Sunucudan ayrıl"};
constexpr TextPair kVerbRoles{"Roles…", "Roller…"};
constexpr TextPair kVerbTransfer{"Transfer ownership…", "Sahipliği devret…"};
constexpr TextPair kVerbKick{"Kick", "Sunucudan at"};
constexpr TextPair kVerbRemoveBot{"Remove from server", "Sunucudan çıkar"};
constexpr TextPair kVerbBan{"Ban", "Yasakla"};
constexpr TextPair kVerbServerMute{"Server mute", "Sunucuda sustur"};
constexpr TextPair kVerbServerUnmute{"Server unmute", "Sunucu susturmasını kaldır"};
constexpr TextPair kVerbMoveTo{"Move to…", "Şuraya taşı…"};
constexpr TextPair kVerbDisconnect{"Disconnect", "Bağlantısını kes"};
constexpr TextPair kTransferTitle{"Transfer ownership", "Sahipliği devret"};
constexpr TextPair kTransferConfirm{"Transfer", "Devret"};
constexpr TextPair kTransferBefore{"Make ", ""};
constexpr TextPair kTransferAfter{" the owner? You become an ordinary member, immediately and without asking them.",
                                  " sahip yapılsın mı? Sen hemen, ona sorulmadan sıradan bir üye olursun."};
constexpr TextPair kBulkKickBefore{"They will be removed from ", "Bu üyeler "};
constexpr TextPair kBulkKickAfter{".", " sunucusundan çıkarılacak."};
constexpr TextPair kBulkBanAfter{" and can't rejoin.", " sunucusundan çıkarılacak ve yeniden katılamayacak."};

bool moderationIsOwner(const ServerMember& member) {
    return member.role == ServerRole::owner;
}

MemberVerb moderationVerb(const AppLocalizations& texts, MemberVerbKind kind, const TextPair& label, bool destructive,
                          const char* key = "") {
    return MemberVerb{kind, label.pick(texts), destructive, QString::fromUtf8(key)};
}

}  // namespace

bool mayKick(bool isSelf, const ServerMember& member, const std::optional<Permissions>& permissions) {
    if (isSelf || moderationIsOwner(member)) return false;
    return permits(permissions, Permission::kickMembers) ||
           (member.isBot && permits(permissions, Permission::manageServer));
}

bool mayBan(bool isSelf, const ServerMember& member, const std::optional<Permissions>& permissions) {
    if (isSelf || moderationIsOwner(member)) return false;
    return permits(permissions, Permission::banMembers);
}

bool mayVoiceModerate(const Rank& callerRank, bool isSelf, Permission permission,
                      const std::optional<Permissions>& permissions, const Rank& memberRank) {
    if (isSelf || !permits(permissions, permission)) return false;
    return callerRank.isOwner || (!memberRank.isOwner && memberRank.position < callerRank.position);
}

std::vector<MemberVerb> voiceModerationVerbs(const AppLocalizations& texts, const VoiceVerbFacts& facts) {
    std::vector<MemberVerb> verbs;
    if (!facts.inVoice) return verbs;
    const auto may = [&](Permission p) {
        return mayVoiceModerate(facts.callerRank, facts.isSelf, p, facts.permissions, facts.memberRank);
    };
    if (may(Permission::muteMembers)) {
        verbs.push_back(
            facts.serverMuted
                ? moderationVerb(texts, MemberVerbKind::serverUnmute, kVerbServerUnmute, false, "user-card-server-mute")
                : moderationVerb(texts, MemberVerbKind::serverMute, kVerbServerMute, false, "user-card-server-mute"));
    }
    if (may(Permission::moveMembers)) {
        if (facts.haveChannelDirectory)
            verbs.push_back(moderationVerb(texts, MemberVerbKind::moveTo, kVerbMoveTo, false, "user-card-move-to"));
        verbs.push_back(
            moderationVerb(texts, MemberVerbKind::disconnect, kVerbDisconnect, true, "user-card-voice-disconnect"));
    }
    return verbs;
}

std::vector<MemberVerb> memberActions(const AppLocalizations& texts, const MemberVerbFacts& facts,
                                      const std::vector<MemberVerb>& voiceVerbs) {
    std::vector<MemberVerb> verbs;
    if (facts.isSelf) {
        if (facts.callerRole != ServerRole::owner && !facts.selfInVoice)
            verbs.push_back(moderationVerb(texts, MemberVerbKind::leave, kVerbLeave, true));
        return verbs;
    }
    const ServerMember& member = facts.member;
    if (!moderationIsOwner(member) && permits(facts.permissions, Permission::manageRoles))
        verbs.push_back(moderationVerb(texts, MemberVerbKind::roles, kVerbRoles, false));
    if (facts.callerRole == ServerRole::owner && !moderationIsOwner(member) && !member.isBot)
        verbs.push_back(moderationVerb(texts, MemberVerbKind::transferOwnership, kVerbTransfer, false));
    verbs.insert(verbs.end(), voiceVerbs.begin(), voiceVerbs.end());
    if (mayKick(false, member, facts.permissions))
        verbs.push_back(moderationVerb(texts, MemberVerbKind::kick, member.isBot ? kVerbRemoveBot : kVerbKick, true));
    if (mayBan(false, member, facts.permissions))
        verbs.push_back(moderationVerb(texts, MemberVerbKind::ban, kVerbBan, true));
    return verbs;
}

bool runMemberVerb(ServerMembersBloc& members, MemberVerbKind kind, const QString& userId) {
    switch (kind) {
    case MemberVerbKind::leave:
        members.add(ServerLeaveRequested{});
        return true;
    case MemberVerbKind::serverMute:
    case MemberVerbKind::serverUnmute:
        members.add(ServerMemberVoiceMuteRequested{userId, kind == MemberVerbKind::serverMute});
        return true;
    case MemberVerbKind::disconnect:
        members.add(ServerMemberVoiceDisconnectRequested{userId});
        return true;
    case MemberVerbKind::kick:
        members.add(ServerMemberKickRequested{userId});
        return true;
    case MemberVerbKind::ban:
        members.add(ServerMemberBanRequested{userId});
        return true;
    case MemberVerbKind::roles:
    case MemberVerbKind::transferOwnership:
    case MemberVerbKind::moveTo:
        return false;
    }
    return false;
}

TransferQuestion transferQuestion(const AppLocalizations& texts, const QString& memberLabel,
                                  const QString& serverName) {
    return TransferQuestion{kTransferTitle.pick(texts),
                            kTransferBefore.pick(texts) + memberLabel + kTransferAfter.pick(texts),
                            kTransferConfirm.pick(texts), serverName};
}

bool confirmTransfer(ServerMembersBloc& members, const QString& userId, const QString& typedName,
                     const QString& serverName) {
    if (typedName.trimmed() != serverName.trimmed()) return false;
    members.add(ServerOwnershipTransferRequested{userId});
    return true;
}

QStringList selectableMemberIds(const std::optional<Permissions>& permissions, const std::vector<ServerMember>& members,
                                const QString& selfUserId) {
    QStringList ids;
    for (const ServerMember& member : members) {
        const bool isSelf = member.userId == selfUserId;
        if (mayKick(isSelf, member, permissions) || mayBan(isSelf, member, permissions)) ids.push_back(member.userId);
    }
    return ids;
}

std::vector<BulkVerb> bulkMemberVerbs(const AppLocalizations& texts, const std::optional<Permissions>& permissions,
                                      const QStringList& selected, const ServerMembersState& state,
                                      const QString& serverName) {
    std::vector<const ServerMember*> targets;
    QStringList ids;
    for (const ServerMember& member : state.members) {
        if (!selected.contains(member.userId)) continue;
        targets.push_back(&member);
        ids.push_back(member.userId);
    }
    std::vector<BulkVerb> verbs;
    if (targets.empty()) return verbs;
    const auto every = [&](auto rule) {
        return std::all_of(targets.begin(), targets.end(),
                           [&](const ServerMember* m) { return rule(m->userId == state.selfUserId, *m, permissions); });
    };
    const auto count = int64_t(targets.size());
    if (every(mayKick)) {
        verbs.push_back(BulkVerb{BulkVerbKind::kick, kVerbKick.pick(texts), kBulkKickTitle.pick(texts, count),
                                 kBulkKickBefore.pick(texts) + serverName + kBulkKickAfter.pick(texts), "bulk-kick",
                                 ids});
    }
    if (every(mayBan)) {
        verbs.push_back(BulkVerb{BulkVerbKind::ban, kVerbBan.pick(texts), kBulkBanTitle.pick(texts, count),
                                 kBulkKickBefore.pick(texts) + serverName + kBulkBanAfter.pick(texts), "bulk-ban",
                                 ids});
    }
    return verbs;
}

void runBulkVerb(ServerMembersBloc& members, const BulkVerb& verb) {
    const int64_t batch = members.openBatch(int(verb.targets.size()));
    for (const QString& id : verb.targets) {
        if (verb.kind == BulkVerbKind::kick)
            members.add(ServerMemberKickRequested{id, batch});
        else
            members.add(ServerMemberBanRequested{id, batch});
    }
}

}  // namespace kavru::community
