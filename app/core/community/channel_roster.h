#pragma once

// Who is who in a text channel: the server's roster read into names,
// handles, name colours and bots; the names learned from message authors;
// the bots that read the channel; and the label of any user id. The reads
// never fail: each falls back to what can still be known.

#include "core/network/channel_api.h"
#include "core/network/server_api.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::community {

// The server's members as one channel sees them. The empty roster has every
// field empty.
struct ChannelRoster {
    std::map<QString, QString> names;       // user id → display label
    std::map<QString, QString> handles;     // user id → username, when one is set
    std::map<QString, int64_t> nameColors;  // user id → colour of the highest coloured role
    std::vector<Role> roles;
    QStringList myRoleIds;         // the signed-in user's roles, in roster order
    std::set<QString> memberBots;  // members that are bots
    QStringList readAllBots;       // member bots that read every message of the server
};

// The roster of `members` in the order given; `selfUserId` may be empty.
ChannelRoster channelRosterOf(const std::vector<ServerMember>& members, const std::vector<Role>& roles,
                              const QString& selfUserId);

// What message authors tell: labels, bots, deleted bots, and the deleted
// people (no bots) who get no label and are to be marked deleted.
struct ChannelSenders {
    std::map<QString, QString> labels;
    std::set<QString> bots;
    std::set<QString> deletedBots;
    QStringList deletedPeople;
    std::map<QString, ChannelSender> facts;  // the facts kept, by user id
};

// The authors, then the bots, then the users of commands of the messages, a
// later fact replacing an earlier one for the same id.
ChannelSenders channelSendersOf(const std::vector<ChannelMessage>& messages);

// Where the roster comes from. Without `members` (no service) the roster is
// empty; without the role cache the roles have no fallback.
struct ChannelRosterSource {
    std::function<QCoro::Task<std::vector<ServerMember>>()> members;
    std::function<QCoro::Task<std::vector<Role>>()> roles;
    std::function<QCoro::Task<QStringList>()> channelReadAllBots;
    std::function<QCoro::Task<std::vector<Role>>()> cachedRoles;
    std::function<QCoro::Task<void>(std::vector<Role>)> cacheRoles;

    // The service's answers for one channel of one server; `db` may be null.
    static ChannelRosterSource of(const ServerApi& api, storage::AppDatabase* db, QString serverId, QString channelId);
};

// The server's roles, written to the role cache; on failure the cached ones.
QCoro::Task<std::vector<Role>> readChannelRoles(ChannelRosterSource source);
// Members and roles; any failure gives the empty roster.
QCoro::Task<ChannelRoster> readChannelRoster(ChannelRosterSource source, QString selfUserId);
// The bots that read this channel: asked only when some member bot reads
// the whole server; on failure the server-wide list.
QCoro::Task<QStringList> readAllHere(ChannelRosterSource source, ChannelRoster roster);

// The name fields of an open channel.
struct ChannelNames {
    std::map<QString, QString> names;
    std::map<QString, QString> handles;
    std::map<QString, int64_t> nameColors;
    std::vector<Role> roles;
    QStringList myRoleIds;
    std::set<QString> bots;
    std::set<QString> deletedBots;
    std::map<QString, QString> senderNames;
    std::set<QString> seatedBots;
    QStringList readAllHere;

    // From the roster, the first page's authors and the channel's readers.
    static ChannelNames first(const ChannelRoster& roster, const ChannelSenders& senders, QStringList readAllHere);
    // The roster read again; none when it came back empty (a failed read
    // changes nothing). Bots are never forgotten; people who left keep
    // their last label.
    std::optional<ChannelNames> reread(const ChannelRoster& roster, QStringList readAllHere) const;
    // A later page's authors merged in.
    ChannelNames withSenders(const ChannelSenders& senders) const;

    // The member's label, else the author's, else "user " and 8 characters.
    QString displayNameFor(const QString& userId) const;
    bool isBot(const QString& userId) const { return bots.count(userId) > 0; }
};

}  // namespace kavru::community
