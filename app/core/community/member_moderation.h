#pragma once

// Which moderation verbs a member's card, row and the member list's bulk
// toolbar offer, and the events they add. The service checks every request
// again; these rules only choose what is offered.

#include "core/community/role_ladder.h"
#include "core/community/server_members.h"
#include "core/network/permissions.h"
#include "core/network/server_api.h"
#include "l10n/app_localizations.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavru::community {

bool mayKick(bool isSelf, const ServerMember& member, const std::optional<Permissions>& permissions);
bool mayBan(bool isSelf, const ServerMember& member, const std::optional<Permissions>& permissions);
bool mayVoiceModerate(const Rank& callerRank, bool isSelf, Permission permission,
                      const std::optional<Permissions>& permissions, const Rank& memberRank);

enum class MemberVerbKind { leave, roles, transferOwnership, serverMute, serverUnmute, moveTo, disconnect, kick, ban };

struct MemberVerb {
    MemberVerbKind kind = MemberVerbKind::kick;
    QString label;
    bool destructive = false;
    QString key;  // empty when the verb has none

    bool operator==(const MemberVerb&) const = default;
};

// The member a card or row is about, and what the caller brings.
struct MemberVerbFacts {
    ServerRole callerRole = ServerRole::member;
    bool isSelf = false;
    ServerMember member;
    std::optional<Permissions> permissions;
    // The caller's own card while the caller is in voice offers its own
    // disconnect instead of leaving.
    bool selfInVoice = false;
};

// The voice verbs of a member who is in a voice channel.
struct VoiceVerbFacts {
    Rank callerRank;
    bool isSelf = false;
    std::optional<Permissions> permissions;
    Rank memberRank;
    bool inVoice = false;
    bool serverMuted = false;
    bool haveChannelDirectory = false;
};
std::vector<MemberVerb> voiceModerationVerbs(const AppLocalizations& texts, const VoiceVerbFacts& facts);

// Leave, or roles, transfer, the voice verbs handed in, kick (remove for a
// bot) and ban, in that order.
std::vector<MemberVerb> memberActions(const AppLocalizations& texts, const MemberVerbFacts& facts,
                                      const std::vector<MemberVerb>& voiceVerbs);

// Adds the event of a verb that acts as soon as it is chosen; false for a
// verb that opens a sheet or asks first (roles, transfer, move to).
bool runMemberVerb(ServerMembersBloc& members, MemberVerbKind kind, const QString& userId);

// The typed-name question before handing the server over.
struct TransferQuestion {
    QString title;
    QString message;
    QString confirm;
    QString nameToType;
};
TransferQuestion transferQuestion(const AppLocalizations& texts, const QString& memberLabel, const QString& serverName);
// Hands the server over when the typed name (blanks around it ignored) is
// the server's; answers whether it did.
bool confirmTransfer(ServerMembersBloc& members, const QString& userId, const QString& typedName,
                     const QString& serverName);

// The ids, in the order given, that the members tab may select.
QStringList selectableMemberIds(const std::optional<Permissions>& permissions, const std::vector<ServerMember>& members,
                                const QString& selfUserId);

enum class BulkVerbKind { kick, ban };

struct BulkVerb {
    BulkVerbKind kind = BulkVerbKind::kick;
    QString label;
    QString title;  // for the number selected
    QString message;
    QString key;
    QStringList targets;  // in the members' order

    bool operator==(const BulkVerb&) const = default;
};

std::vector<BulkVerb> bulkMemberVerbs(const AppLocalizations& texts, const std::optional<Permissions>& permissions,
                                      const QStringList& selected, const ServerMembersState& state,
                                      const QString& serverName);
// One event per target, read once after the last.
void runBulkVerb(ServerMembersBloc& members, const BulkVerb& verb);

}  // namespace kavru::community
