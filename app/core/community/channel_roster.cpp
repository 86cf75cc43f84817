/*
 * Turns server members, roles and message authors into the lookups that name people in a channel.
 * `readChannelRoster` fetches through a `ChannelRosterSource` and builds a `ChannelRoster`, while
 * `channelSendersOf` draws labels and bot facts from messages. `ChannelNames::first` joins the
 * two; after that, `reread` brings in a newer roster and `withSenders` the authors of further
 * messages, each returning a changed copy. An empty roster doubles as the sign of a failed read,
 * which `reread` relies on.
 */
#include "core/community/channel_roster.h"

#include "core/community/role_ladder.h"
#include "core/text/user_labels.h"

#include <utility>

namespace kavru::community {
namespace {

QString rosterLabelOf(const std::optional<QString>& displayName, const QString& userId,
                      const std::optional<QString>& username) {
    return resolveUserName(displayName.value_or(QString()), userId, username.value_or(QString()));
}

// Callers pass an empty id where a message has no bot or command user, and such entries are
// dropped here.
void collectChannelSender(std::map<QString, ChannelSender>& facts, const QString& userId,
                          const std::optional<ChannelSender>& sender) {
    if (userId.isEmpty() || !sender) return;
    facts[userId] = *sender;
}

}  // namespace

ChannelRoster channelRosterOf(const std::vector<ServerMember>& members, const std::vector<Role>& roles,
                              const QString& selfUserId) {
    ChannelRoster roster;
    roster.roles = roles;
    for (const ServerMember& member : members) {
        roster.names[member.userId] = rosterLabelOf(member.displayName, member.userId, member.username);
        if (member.username && !member.username->isEmpty()) roster.handles[member.userId] = *member.username;
        // A member whose roles give no colour gets no entry, so a lookup must allow for a missing
        // id.
        if (const auto color = nameColorValueOf(heldRoles(member.roleIds, roles))) {
            roster.nameColors[member.userId] = *color;
        }
        // With an empty `selfUserId` no member matches and `myRoleIds` stays empty.
        if (!selfUserId.isEmpty() && member.userId == selfUserId)
            roster.myRoleIds = member.roleIds.value_or(QStringList());
        if (member.isBot) {
            roster.memberBots.insert(member.userId);
            // The flag counts for bots alone; a person who carries it is not listed.
            if (member.readAll) roster.readAllBots << member.userId;
        }
    }
    return roster;
}

ChannelSenders channelSendersOf(const std::vector<ChannelMessage>& messages) {
    std::map<QString, ChannelSender> facts;
    // Three passes, because one loop would let message order decide between the kinds of fact. An
    // id that is the author of message 5 and the command user of message 1 ends with the fact from
    // message 1, as that pass runs last.
    for (const auto& message : messages) collectChannelSender(facts, message.fromUser, message.sender);
    for (const auto& message : messages) collectChannelSender(facts, message.botId.value_or(QString()), message.bot);
    for (const auto& message : messages) {
        collectChannelSender(facts, message.usedBy.value_or(QString()), message.usedByUser);
    }
    ChannelSenders senders;
    for (auto& [userId, sender] : facts) {
        // A deleted person goes into `deletedPeople` and nowhere else, while a deleted bot keeps
        // its label and facts and is marked in `deletedBots` as well.
        if (sender.deleted && !sender.isBot) {
            senders.deletedPeople << userId;
            continue;
        }
        senders.labels[userId] = rosterLabelOf(sender.displayName, userId, sender.username);
        if (sender.isBot) {
            senders.bots.insert(userId);
            if (sender.deleted) senders.deletedBots.insert(userId);
        }
        senders.facts.emplace(userId, sender);
    }
    return senders;
}

ChannelRosterSource ChannelRosterSource::of(const ServerApi& api, storage::AppDatabase* db, QString serverId,
                                            QString channelId) {
    ChannelRosterSource source;
    // The ids are copied into the closures, but `api` is held by reference and `db` as a bare
    // pointer, so both must outlive the source and its copies.
    source.members = [&api, serverId] { return api.listMembers(serverId); };
    source.roles = [&api, serverId] { return api.listRoles(serverId); };
    source.channelReadAllBots = [&api, channelId] { return api.channelReadAllBots(channelId); };
    if (db) {
        source.cachedRoles = [db, serverId] { return readCachedRoles(*db, serverId); };
        source.cacheRoles = [db, serverId](std::vector<Role> roles) {
            return writeCachedRoles(*db, serverId, std::move(roles));
        };
    }
    return source;
}

QCoro::Task<std::vector<Role>> readChannelRoles(ChannelRosterSource source) {
    if (!source.roles) co_return std::vector<Role>{};
    try {
        std::vector<Role> roles = co_await source.roles();
        if (source.cacheRoles) co_await source.cacheRoles(roles);
        co_return roles;
    } catch (...) {}
    // The fallback sits after the handler and not inside it, since C++ allows no `co_await` in a
    // catch block.
    if (!source.cachedRoles) co_return std::vector<Role>{};
    try {
        co_return co_await source.cachedRoles();
    } catch (...) {
        co_return std::vector<Role>{};
    }
}

QCoro::Task<ChannelRoster> readChannelRoster(ChannelRosterSource source, QString selfUserId) {
    if (!source.members) co_return ChannelRoster{};
    try {
        const std::vector<ServerMember> members = co_await source.members();
        // Doesn't throw when the roles can't be read: the members still make a roster, with cached
        // roles or none. Only a failed member read empties it.
        const std::vector<Role> roles = co_await readChannelRoles(source);
        co_return channelRosterOf(members, roles, selfUserId);
    } catch (...) {
        co_return ChannelRoster{};
    }
}

QCoro::Task<QStringList> readAllHere(ChannelRosterSource source, ChannelRoster roster) {
    if (!source.channelReadAllBots || roster.readAllBots.isEmpty()) co_return QStringList{};
    try {
        co_return co_await source.channelReadAllBots();
    } catch (...) {
        co_return roster.readAllBots;
    }
}

ChannelNames ChannelNames::first(const ChannelRoster& roster, const ChannelSenders& senders, QStringList readAllHere) {
    ChannelNames out;
    out.names = roster.names;
    out.handles = roster.handles;
    out.nameColors = roster.nameColors;
    out.roles = roster.roles;
    out.myRoleIds = roster.myRoleIds;
    out.bots = roster.memberBots;
    out.bots.insert(senders.bots.begin(), senders.bots.end());
    out.deletedBots = senders.deletedBots;
    out.senderNames = senders.labels;
    // Differs from `bots`, which also takes in bots known only as message authors: this set holds
    // the server's member bots.
    out.seatedBots = roster.memberBots;
    out.readAllHere = std::move(readAllHere);
    return out;
}

std::optional<ChannelNames> ChannelNames::reread(const ChannelRoster& roster, QStringList readAllHere) const {
    // `readChannelRoster` returns an empty roster on failure, so taking it over would wipe the
    // names of an open channel.
    if (roster.names.empty()) return std::nullopt;
    ChannelNames out = *this;
    out.names = roster.names;
    out.handles = roster.handles;
    out.nameColors = roster.nameColors;
    out.roles = roster.roles;
    out.myRoleIds = roster.myRoleIds;
    out.seatedBots = roster.memberBots;
    out.readAllHere = std::move(readAllHere);
    out.bots.insert(roster.memberBots.begin(), roster.memberBots.end());
    // Walks the old `names`, not the ones just put into `out`. If u1 was "Ada" and is missing from
    // the new roster, "Ada" moves to `senderNames`, where `displayNameFor` still finds it.
    for (const auto& [userId, label] : names) {
        if (!roster.names.count(userId)) out.senderNames[userId] = label;
    }
    return out;
}

ChannelNames ChannelNames::withSenders(const ChannelSenders& senders) const {
    ChannelNames out = *this;
    // A newer label replaces the one kept for the same id, including one that `reread` moved here.
    for (const auto& [userId, label] : senders.labels) out.senderNames[userId] = label;
    out.bots.insert(senders.bots.begin(), senders.bots.end());
    out.deletedBots.insert(senders.deletedBots.begin(), senders.deletedBots.end());
    return out;
}

QString ChannelNames::displayNameFor(const QString& userId) const {
    if (const auto name = names.find(userId); name != names.end()) return name->second;
    if (const auto name = senderNames.find(userId); name != senderNames.end()) return name->second;
    return shortUserLabel(userId);
}

}  // namespace kavru::community
