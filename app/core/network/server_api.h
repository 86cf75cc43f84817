#pragma once

#include "core/network/api_client.h"
#include "core/network/bot_models.h"
#include "core/network/permissions.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavru {

enum class ServerRole { owner, member };

// The service took the server down.
struct TakenDown {
    QDateTime since;
    QString reason;
};

struct ServerSummary {
    QString id;
    ServerRole role = ServerRole::member;
    QDateTime createdAt;
    QString name;
    std::optional<QString> icon;
    std::optional<Permissions> permissions;
    std::optional<TakenDown> takenDown;
    static ServerSummary fromJson(const Json& obj);
};

// The servers without a taken-down mark, in list order.
std::vector<ServerSummary> openable(const std::vector<ServerSummary>& servers);

struct ServerMember {
    QString userId;
    ServerRole role = ServerRole::member;
    std::optional<QString> username;
    bool isBot = false;
    bool deleted = false;
    bool readAll = false;
    bool switchedOff = false;
    std::optional<QDateTime> readAllSince;
    bool asksReadAll = false;
    std::optional<QString> addedBy;
    std::optional<QString> addedByUsername;
    bool addedByDeleted = false;
    std::optional<QString> readAllBy;
    std::optional<QString> readAllByUsername;
    bool readAllByDeleted = false;
    std::optional<QString> botRoleId;
    int64_t commandCount = 0;
    std::optional<QString> displayName;
    std::optional<QDateTime> joinedAt;
    std::optional<QStringList> roleIds;
    std::optional<QString> avatar;

    bool isDeletedUser() const { return deleted && !isBot; }
    static ServerMember fromJson(const Json& obj);
};

struct Role {
    QString id;
    QString name;
    std::optional<int64_t> color;
    int64_t position = 0;
    Permissions permissions;
    bool displaySeparately = false;
    bool mentionable = false;
    bool isEveryone = false;
    std::optional<QString> botId;
    static Role fromJson(const Json& obj);
};

// The colour a role edit sets; without a colour it removes the role's colour.
struct ColorEdit {
    std::optional<int64_t> color;
    bool operator==(const ColorEdit&) const = default;
};

struct ServerBan {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> bannedByUsername;
    bool bannedByDeleted = false;
    bool isBot = false;
    static ServerBan fromJson(const Json& obj);
};

enum class ChannelKind { text, voice, secret };
const char* wireName(ChannelKind kind);
QString toString(ChannelKind kind);

// The readers of a secret channel.
struct ReaderList {
    QStringList readerIds;
    int64_t revision = 0;
    bool isReader = false;
    QStringList manageMessages;

    int64_t chosenCount() const { return readerIds.isEmpty() ? 0 : readerIds.size() - 1; }
    bool operator==(const ReaderList& other) const;
    // None unless "readers" is a list.
    static std::optional<ReaderList> maybeFrom(const Json& obj);
};

struct ChannelSummary {
    QString id;
    ChannelKind kind = ChannelKind::text;
    int64_t position = 0;
    QString name;
    std::optional<ReaderList> readers;
    std::optional<Permissions> permissions;
    // None for a kind this client does not know.
    static std::optional<ChannelSummary> maybeFrom(const Json& obj);
};

// One server's channel list; `complete` when the answer held a "channels"
// list (an answer without one lists nothing, and says nothing either).
struct ChannelListing {
    std::vector<ChannelSummary> channels;
    bool complete = false;
};

enum class OverrideTarget { role, member };
enum class OverrideSetting { allow, inherit, deny };

struct ChannelOverride {
    OverrideTarget targetKind = OverrideTarget::role;
    QString targetId;
    Permissions allow;
    Permissions deny;

    ChannelOverride withSetting(Permission p, OverrideSetting setting) const;
    bool operator==(const ChannelOverride&) const = default;
    // None for an entry that is not a valid override.
    static std::optional<ChannelOverride> maybeFrom(const Json& value);
};

struct RoleEdit {
    std::optional<QString> name;
    std::optional<ColorEdit> color;
    Permissions permissions;
    std::optional<bool> displaySeparately;
    std::optional<bool> mentionable;
};

Json roleEditBody(const RoleEdit& edit);

class ServerApi {
public:
    static constexpr int kRosterPageSize = 500;
    static constexpr int kRosterPageCap = 500;

    explicit ServerApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}

    QCoro::Task<std::vector<ServerSummary>> listServers() const;
    QCoro::Task<ServerSummary> createServer(const QString& name) const;
    QCoro::Task<> deleteServer(const QString& serverId) const;
    QCoro::Task<> leaveServer(const QString& serverId) const;
    QCoro::Task<std::vector<ServerMember>> listMembers(const QString& serverId) const;
    QCoro::Task<> kickMember(const QString& serverId, const QString& userId) const;
    QCoro::Task<> banMember(const QString& serverId, const QString& userId) const;
    QCoro::Task<> unbanMember(const QString& serverId, const QString& userId) const;
    QCoro::Task<std::vector<ServerBan>> listBans(const QString& serverId) const;
    QCoro::Task<> voiceMuteMember(const QString& serverId, const QString& userId) const;
    QCoro::Task<> voiceUnmuteMember(const QString& serverId, const QString& userId) const;
    QCoro::Task<> voiceDisconnectMember(const QString& serverId, const QString& userId) const;
    QCoro::Task<> voiceMoveMember(const QString& serverId, const QString& userId, const QString& channelId) const;
    QCoro::Task<> assignRole(const QString& serverId, const QString& userId, const QString& roleId) const;
    QCoro::Task<> removeRole(const QString& serverId, const QString& userId, const QString& roleId) const;
    QCoro::Task<std::vector<Role>> listRoles(const QString& serverId) const;
    QCoro::Task<Role> createRole(const QString& serverId, const QString& name, std::optional<int64_t> color,
                                 const Permissions& permissions, bool displaySeparately, bool mentionable) const;
    QCoro::Task<Role> editRole(const QString& serverId, const QString& roleId, const RoleEdit& edit) const;
    QCoro::Task<> deleteRole(const QString& serverId, const QString& roleId) const;
    QCoro::Task<std::vector<Role>> reorderRoles(const QString& serverId, const QStringList& roleIds) const;
    QCoro::Task<> transferOwnership(const QString& serverId, const QString& newOwnerId) const;
    QCoro::Task<> setBotReadAll(const QString& serverId, const QString& botId, bool on) const;
    QCoro::Task<BotAddScreen> botAddScreen(const QString& bot) const;
    QCoro::Task<> addBot(const QString& serverId, const QString& botId, const Permissions& permissions,
                         std::optional<bool> readAll) const;
    QCoro::Task<QStringList> channelReadAllBots(const QString& channelId) const;
    QCoro::Task<std::vector<ChannelSummary>> listChannels(const QString& serverId) const;
    QCoro::Task<ChannelListing> channelListing(const QString& serverId) const;
    QCoro::Task<std::optional<ChannelSummary>> createChannel(const QString& serverId, ChannelKind kind,
                                                             const QString& name, const QStringList& readerIds) const;
    QCoro::Task<std::optional<ChannelSummary>> renameChannel(const QString& channelId, const QString& name) const;
    QCoro::Task<> deleteChannel(const QString& channelId) const;
    QCoro::Task<std::vector<ChannelSummary>> reorderChannels(const QString& serverId,
                                                             const QStringList& channelIds) const;
    QCoro::Task<std::vector<ChannelOverride>> listChannelOverrides(const QString& channelId) const;
    QCoro::Task<> setChannelOverride(const QString& channelId, const ChannelOverride& override_) const;
    QCoro::Task<> deleteChannelOverride(const QString& channelId, const QString& targetId, OverrideTarget kind) const;
    QCoro::Task<ReaderList> addChannelReaders(const QString& channelId, const QStringList& userIds) const;
    QCoro::Task<ReaderList> removeChannelReader(const QString& channelId, const QString& userId) const;

private:
    std::shared_ptr<ApiClient> client_;
};

}  // namespace kavru
