#include "core/network/server_api.h"

#include "base/net/path_builder.h"
#include "core/network/api_call.h"

#include <QHash>
#include <QSet>

namespace kavru {

namespace {

PathBuilder servers() {
    return PathBuilder(QStringLiteral("/v1")).seg(QStringLiteral("servers"));
}
PathBuilder serverPath(const QString& id) {
    return servers().id(id);
}
PathBuilder channelPath(const QString& id) {
    return PathBuilder(QStringLiteral("/v1")).seg(QStringLiteral("channels")).id(id);
}
PathBuilder memberPath(const QString& serverId, const QString& userId) {
    return serverPath(serverId).seg(QStringLiteral("members")).id(userId);
}

ServerRole roleOf(const Json& obj) {
    const std::optional<QString> role = optional<QString>(obj, "role");
    return role == QStringLiteral("owner") ? ServerRole::owner : ServerRole::member;
}

Json idList(const QStringList& list) {
    Json out = Json::array();
    for (const QString& item : list) {
        out.push_back(toStd(item));
    }
    return out;
}

std::vector<ChannelSummary> channelList(const Json& obj) {
    std::vector<ChannelSummary> out;
    for (const Json& item : optionalList(obj, "channels")) {
        if (!item.is_object()) {
            throw JsonReadError("channels", "holds an item that is not an object");
        }
        if (auto c = ChannelSummary::maybeFrom(item)) {
            out.push_back(std::move(*c));
        }
    }
    return out;
}

std::vector<Role> roleList(const Json& obj) {
    return readObjects<Role>(optionalList(obj, "roles"), "roles", &Role::fromJson);
}

}  // namespace

ServerSummary ServerSummary::fromJson(const Json& obj) {
    ServerSummary out;
    out.id = required<QString>(obj, "id");
    out.role = roleOf(obj);
    out.createdAt = required<QDateTime>(obj, "created_at");
    out.name = optional<QString>(obj, "name").value_or(QString());
    out.icon = optional<QString>(obj, "icon");
    out.permissions = Permissions::maybeFrom(memberOf(obj, "permissions"));
    const Json* taken = memberOf(obj, "taken_down");
    if (taken && taken->is_object()) {
        const std::optional<QString> since = lenient<QString>(*taken, "since");
        if (since) {
            if (const std::optional<QDateTime> at = parseIsoDate(*since)) {
                out.takenDown = TakenDown{*at, lenient<QString>(*taken, "reason").value_or(QString())};
            }
        }
    }
    return out;
}

std::vector<ServerSummary> openable(const std::vector<ServerSummary>& servers) {
    std::vector<ServerSummary> out;
    for (const auto& s : servers) {
        if (!s.takenDown) {
            out.push_back(s);
        }
    }
    return out;
}

ServerMember ServerMember::fromJson(const Json& obj) {
    ServerMember m;
    m.userId = required<QString>(obj, "user_id");
    m.role = roleOf(obj);
    m.username = optional<QString>(obj, "username");
    m.isBot = flag(obj, "is_bot");
    m.deleted = flag(obj, "deleted");
    m.readAll = flag(obj, "read_all");
    m.switchedOff = flag(obj, "switched_off");
    m.readAllSince = lenient<QDateTime>(obj, "read_all_since");
    m.asksReadAll = flag(obj, "asks_read_all");
    m.addedBy = optional<QString>(obj, "added_by");
    m.addedByUsername = optional<QString>(obj, "added_by_username");
    m.addedByDeleted = flag(obj, "added_by_deleted");
    m.readAllBy = optional<QString>(obj, "read_all_by");
    m.readAllByUsername = optional<QString>(obj, "read_all_by_username");
    m.readAllByDeleted = flag(obj, "read_all_by_deleted");
    m.botRoleId = optional<QString>(obj, "bot_role_id");
    m.commandCount = optionalCount(obj, "command_count").value_or(0);
    m.displayName = optional<QString>(obj, "display_name");
    m.joinedAt = parseIsoDate(optional<QString>(obj, "joined_at").value_or(QString()));
    m.roleIds = stringItems(memberOf(obj, "role_ids"));
    m.avatar = optional<QString>(obj, "avatar");
    return m;
}

Role Role::fromJson(const Json& obj) {
    Role r;
    r.id = required<QString>(obj, "id");
    r.name = optional<QString>(obj, "name").value_or(QString());
    r.color = optionalCount(obj, "color");
    r.position = optionalCount(obj, "position").value_or(0);
    r.permissions = Permissions::maybeFrom(memberOf(obj, "permissions")).value_or(Permissions());
    r.displaySeparately = optional<bool>(obj, "display_separately").value_or(false);
    r.mentionable = optional<bool>(obj, "mentionable").value_or(false);
    r.isEveryone = optional<bool>(obj, "is_everyone").value_or(false);
    r.botId = optional<QString>(obj, "bot_id");
    return r;
}

ServerBan ServerBan::fromJson(const Json& obj) {
    ServerBan b;
    b.userId = required<QString>(obj, "user_id");
    b.username = optional<QString>(obj, "username");
    b.displayName = optional<QString>(obj, "display_name");
    b.bannedByUsername = optional<QString>(obj, "banned_by_username");
    b.bannedByDeleted = flag(obj, "banned_by_deleted");
    b.isBot = flag(obj, "is_bot");
    required<QString>(obj, "banned_by");
    parseIsoDate(optional<QString>(obj, "banned_at").value_or(QString()));
    return b;
}

const char* wireName(ChannelKind kind) {
    static constexpr const char* names[] = {"text", "voice", "secret"};
    return names[int(kind)];
}

QString toString(ChannelKind kind) {
    return QStringLiteral("ChannelKind.") + QLatin1String(wireName(kind));
}

bool ReaderList::operator==(const ReaderList& other) const {
    if (revision != other.revision || isReader != other.isReader || readerIds.size() != other.readerIds.size()) {
        return false;
    }
    for (const QString& id : readerIds) {
        if (!other.readerIds.contains(id)) {
            return false;
        }
    }
    return true;
}

std::optional<ReaderList> ReaderList::maybeFrom(const Json& obj) {
    const std::optional<QStringList> readers = stringItems(memberOf(obj, "readers"));
    if (!readers) {
        return std::nullopt;
    }
    ReaderList out;
    out.readerIds = *readers;
    out.revision = optionalCount(obj, "reader_revision").value_or(0);
    out.isReader = flag(obj, "is_reader");
    out.manageMessages = stringItems(memberOf(obj, "manage_messages")).value_or(QStringList());
    return out;
}

std::optional<ChannelSummary> ChannelSummary::maybeFrom(const Json& obj) {
    ChannelSummary c;
    c.id = required<QString>(obj, "id");
    const std::optional<QString> kind = optional<QString>(obj, "kind");
    c.position = requiredCount(obj, "position");
    c.name = optional<QString>(obj, "name").value_or(QString());
    c.readers = ReaderList::maybeFrom(obj);
    c.permissions = Permissions::maybeFrom(memberOf(obj, "permissions"));
    required<QString>(obj, "server_id");
    if (kind == QStringLiteral("text")) {
        c.kind = ChannelKind::text;
    } else if (kind == QStringLiteral("voice")) {
        c.kind = ChannelKind::voice;
    } else if (kind == QStringLiteral("secret")) {
        c.kind = ChannelKind::secret;
    } else {
        return std::nullopt;
    }
    return c;
}

ChannelOverride ChannelOverride::withSetting(Permission p, OverrideSetting setting) const {
    ChannelOverride out = *this;
    out.allow = out.allow.without(p);
    out.deny = out.deny.without(p);
    if (setting == OverrideSetting::allow) {
        out.allow = out.allow.with(p);
    } else if (setting == OverrideSetting::deny) {
        out.deny = out.deny.with(p);
    }
    return out;
}

std::optional<ChannelOverride> ChannelOverride::maybeFrom(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const std::optional<QString> kind = lenient<QString>(value, "target_kind");
    const std::optional<QString> id = lenient<QString>(value, "target_id");
    if (!id || id->isEmpty() || (kind != QStringLiteral("role") && kind != QStringLiteral("member"))) {
        return std::nullopt;
    }
    ChannelOverride out;
    out.targetKind = kind == QStringLiteral("role") ? OverrideTarget::role : OverrideTarget::member;
    out.targetId = *id;
    out.allow = Permissions::maybeFrom(memberOf(value, "allow")).value_or(Permissions());
    out.deny = Permissions::maybeFrom(memberOf(value, "deny")).value_or(Permissions());
    return out;
}

Json roleEditBody(const RoleEdit& edit) {
    Json body = Json::object();
    if (edit.name) {
        body["name"] = toStd(*edit.name);
    }
    if (edit.color) {
        body["color"] = edit.color->color ? Json(*edit.color->color) : Json(nullptr);
    }
    body["permissions"] = edit.permissions.wire();
    if (edit.displaySeparately) {
        body["display_separately"] = *edit.displaySeparately;
    }
    if (edit.mentionable) {
        body["mentionable"] = *edit.mentionable;
    }
    return body;
}

QCoro::Task<std::vector<ServerSummary>> ServerApi::listServers() const {
    return call::read<std::vector<ServerSummary>>(
        client_, call::request("GET", servers().build()), [](const Json& obj) {
            return readObjects<ServerSummary>(optionalList(obj, "servers"), "servers", &ServerSummary::fromJson);
        });
}

QCoro::Task<ServerSummary> ServerApi::createServer(const QString& name) const {
    Json body{{"name", toStd(name)}};
    return call::read<ServerSummary>(client_, call::request("POST", servers().build(), std::move(body)),
                                     &ServerSummary::fromJson);
}

QCoro::Task<> ServerApi::deleteServer(const QString& serverId) const {
    return call::send(client_, call::request("DELETE", serverPath(serverId).build()));
}

QCoro::Task<> ServerApi::leaveServer(const QString& serverId) const {
    return call::send(
        client_,
        call::request("DELETE", serverPath(serverId).seg(QStringLiteral("members")).seg(QStringLiteral("me")).build()));
}

namespace {

QCoro::Task<std::vector<ServerMember>> rosterPages(std::shared_ptr<ApiClient> client, QString path, QString serverId) {
    std::vector<ServerMember> members;
    QHash<QString, std::size_t> index;
    QSet<QString> seen;
    std::optional<QString> cursor;
    int pages = 0;
    while (pages < ServerApi::kRosterPageCap) {
        Query query{{QStringLiteral("limit"), QString::number(ServerApi::kRosterPageSize)}};
        if (cursor) {
            query.emplace_back(QStringLiteral("after"), *cursor);
        }
        const HttpResponse response = co_await client->get(path, std::move(query));
        const auto page = readAnswer(response, [](const Json& obj) {
            std::pair<std::vector<ServerMember>, std::optional<QString>> out;
            out.first = readObjects<ServerMember>(optionalList(obj, "members"), "members", &ServerMember::fromJson);
            const Json* next = memberOf(obj, "next_cursor");
            if (next && next->is_string() && !next->get_ref<const std::string&>().empty()) {
                out.second = QString::fromStdString(next->get_ref<const std::string&>());
            }
            return out;
        });
        for (const ServerMember& m : page.first) {
            auto it = index.find(m.userId);
            if (it == index.end()) {
                index.insert(m.userId, members.size());
                members.push_back(m);
            } else {
                members[*it] = m;
            }
        }
        if (!page.second) {
            co_return members;
        }
        ++pages;
        if (seen.contains(*page.second)) {
            break;
        }
        seen.insert(*page.second);
        cursor = page.second;
    }
    throw StateError(QStringLiteral("the roster of ") + serverId + QStringLiteral(" did not end"));
}

}  // namespace

QCoro::Task<std::vector<ServerMember>> ServerApi::listMembers(const QString& serverId) const {
    return rosterPages(client_, serverPath(serverId).seg(QStringLiteral("members")).build(), serverId);
}

QCoro::Task<> ServerApi::kickMember(const QString& serverId, const QString& userId) const {
    return call::send(client_, call::request("DELETE", memberPath(serverId, userId).build()));
}

QCoro::Task<> ServerApi::banMember(const QString& serverId, const QString& userId) const {
    return call::send(client_, call::request("POST", memberPath(serverId, userId).seg(QStringLiteral("ban")).build()));
}

QCoro::Task<> ServerApi::unbanMember(const QString& serverId, const QString& userId) const {
    return call::send(client_,
                      call::request("DELETE", serverPath(serverId).seg(QStringLiteral("bans")).id(userId).build()));
}

QCoro::Task<std::vector<ServerBan>> ServerApi::listBans(const QString& serverId) const {
    return call::read<std::vector<ServerBan>>(
        client_, call::request("GET", serverPath(serverId).seg(QStringLiteral("bans")).build()), [](const Json& obj) {
            return readObjects<ServerBan>(optionalList(obj, "bans"), "bans", &ServerBan::fromJson);
        });
}

QCoro::Task<> ServerApi::voiceMuteMember(const QString& serverId, const QString& userId) const {
    return call::send(client_,
                      call::request("PUT", memberPath(serverId, userId).seg(QStringLiteral("voice-mute")).build()));
}

QCoro::Task<> ServerApi::voiceUnmuteMember(const QString& serverId, const QString& userId) const {
    return call::send(client_,
                      call::request("DELETE", memberPath(serverId, userId).seg(QStringLiteral("voice-mute")).build()));
}

QCoro::Task<> ServerApi::voiceDisconnectMember(const QString& serverId, const QString& userId) const {
    return call::send(
        client_, call::request("POST", memberPath(serverId, userId).seg(QStringLiteral("voice-disconnect")).build()));
}

QCoro::Task<> ServerApi::voiceMoveMember(const QString& serverId, const QString& userId,
                                         const QString& channelId) const {
    Json body{{"channel_id", toStd(channelId)}};
    return call::send(
        client_,
        call::request("POST", memberPath(serverId, userId).seg(QStringLiteral("voice-move")).build(), std::move(body)));
}

QCoro::Task<> ServerApi::assignRole(const QString& serverId, const QString& userId, const QString& roleId) const {
    return call::send(
        client_, call::request("PUT", memberPath(serverId, userId).seg(QStringLiteral("roles")).id(roleId).build()));
}

QCoro::Task<> ServerApi::removeRole(const QString& serverId, const QString& userId, const QString& roleId) const {
    return call::send(
        client_, call::request("DELETE", memberPath(serverId, userId).seg(QStringLiteral("roles")).id(roleId).build()));
}

QCoro::Task<std::vector<Role>> ServerApi::listRoles(const QString& serverId) const {
    return call::read<std::vector<Role>>(
        client_, call::request("GET", serverPath(serverId).seg(QStringLiteral("roles")).build()), &roleList);
}

QCoro::Task<Role> ServerApi::createRole(const QString& serverId, const QString& name, std::optional<int64_t> color,
                                        const Permissions& permissions, bool displaySeparately,
                                        bool mentionable) const {
    Json body = Json::object();
    body["name"] = toStd(name);
    body["color"] = color ? Json(*color) : Json(nullptr);
    body["permissions"] = permissions.wire();
    body["display_separately"] = displaySeparately;
    body["mentionable"] = mentionable;
    return call::read<Role>(
        client_, call::request("POST", serverPath(serverId).seg(QStringLiteral("roles")).build(), std::move(body)),
        &Role::fromJson);
}

QCoro::Task<Role> ServerApi::editRole(const QString& serverId, const QString& roleId, const RoleEdit& edit) const {
    return call::read<Role>(client_,
                            call::request("PATCH", serverPath(serverId).seg(QStringLiteral("roles")).id(roleId).build(),
                                          roleEditBody(edit)),
                            &Role::fromJson);
}

QCoro::Task<> ServerApi::deleteRole(const QString& serverId, const QString& roleId) const {
    return call::send(client_,
                      call::request("DELETE", serverPath(serverId).seg(QStringLiteral("roles")).id(roleId).build()));
}

QCoro::Task<std::vector<Role>> ServerApi::reorderRoles(const QString& serverId, const QStringList& roleIds) const {
    Json body = Json::object();
    body["role_ids"] = idList(roleIds);
    return call::read<std::vector<Role>>(
        client_,
        call::request("PATCH", serverPath(serverId).seg(QStringLiteral("roles")).seg(QStringLiteral("order")).build(),
                      std::move(body)),
        &roleList);
}

QCoro::Task<> ServerApi::transferOwnership(const QString& serverId, const QString& newOwnerId) const {
    Json body{{"new_owner_id", toStd(newOwnerId)}};
    return call::send(
        client_, call::request("POST", serverPath(serverId).seg(QStringLiteral("transfer")).build(), std::move(body)));
}

QCoro::Task<> ServerApi::setBotReadAll(const QString& serverId, const QString& botId, bool on) const {
    Json body = Json::object();
    body["read_all"] = on;
    return call::send(
        client_,
        call::request(
            "PUT", serverPath(serverId).seg(QStringLiteral("bots")).id(botId).seg(QStringLiteral("read-all")).build(),
            std::move(body)));
}

QCoro::Task<BotAddScreen> ServerApi::botAddScreen(const QString& bot) const {
    const QString path = PathBuilder(QStringLiteral("/v1"))
                             .seg(QStringLiteral("bots"))
                             .id(bot)
                             .seg(QStringLiteral("add-screen"))
                             .build();
    return call::read<BotAddScreen>(client_, call::request("GET", path), &BotAddScreen::fromJson);
}

QCoro::Task<> ServerApi::addBot(const QString& serverId, const QString& botId, const Permissions& permissions,
                                std::optional<bool> readAll) const {
    Json body = Json::object();
    body["bot_id"] = toStd(botId);
    body["permissions"] = permissions.wire();
    if (readAll) {
        body["read_all"] = *readAll;
    }
    return call::send(client_,
                      call::request("POST", serverPath(serverId).seg(QStringLiteral("bots")).build(), std::move(body)));
}

QCoro::Task<QStringList> ServerApi::channelReadAllBots(const QString& channelId) const {
    return call::read<QStringList>(
        client_, call::request("GET", channelPath(channelId).seg(QStringLiteral("read-all-bots")).build()),
        [](const Json& obj) { return stringItems(&optionalList(obj, "bots")).value_or(QStringList()); });
}

QCoro::Task<std::vector<ChannelSummary>> ServerApi::listChannels(const QString& serverId) const {
    return call::read<std::vector<ChannelSummary>>(
        client_, call::request("GET", serverPath(serverId).seg(QStringLiteral("channels")).build()), &channelList);
}

QCoro::Task<ChannelListing> ServerApi::channelListing(const QString& serverId) const {
    return call::read<ChannelListing>(
        client_, call::request("GET", serverPath(serverId).seg(QStringLiteral("channels")).build()),
        [](const Json& obj) {
            const Json* listed = memberOf(obj, "channels");
            return ChannelListing{channelList(obj), listed && listed->is_array()};
        });
}

QCoro::Task<std::optional<ChannelSummary>> ServerApi::createChannel(const QString& serverId, ChannelKind kind,
                                                                    const QString& name,
                                                                    const QStringList& readerIds) const {
    Json body = Json::object();
    body["kind"] = wireName(kind);
    body["name"] = toStd(name);
    if (kind == ChannelKind::secret) {
        body["reader_ids"] = idList(readerIds);
    }
    return call::read<std::optional<ChannelSummary>>(
        client_, call::request("POST", serverPath(serverId).seg(QStringLiteral("channels")).build(), std::move(body)),
        &ChannelSummary::maybeFrom);
}

QCoro::Task<std::optional<ChannelSummary>> ServerApi::renameChannel(const QString& channelId,
                                                                    const QString& name) const {
    Json body{{"name", toStd(name)}};
    return call::read<std::optional<ChannelSummary>>(
        client_, call::request("PATCH", channelPath(channelId).build(), std::move(body)), &ChannelSummary::maybeFrom);
}

QCoro::Task<> ServerApi::deleteChannel(const QString& channelId) const {
    return call::send(client_, call::request("DELETE", channelPath(channelId).build()));
}

QCoro::Task<std::vector<ChannelSummary>> ServerApi::reorderChannels(const QString& serverId,
                                                                    const QStringList& channelIds) const {
    Json body = Json::object();
    body["channel_ids"] = idList(channelIds);
    return call::read<std::vector<ChannelSummary>>(
        client_,
        call::request("PATCH",
                      serverPath(serverId).seg(QStringLiteral("channels")).seg(QStringLiteral("order")).build(),
                      std::move(body)),
        &channelList);
}

QCoro::Task<std::vector<ChannelOverride>> ServerApi::listChannelOverrides(const QString& channelId) const {
    return call::read<std::vector<ChannelOverride>>(
        client_, call::request("GET", channelPath(channelId).seg(QStringLiteral("overrides")).build()),
        [](const Json& obj) {
            std::vector<ChannelOverride> out;
            for (const Json& item : optionalList(obj, "overrides")) {
                if (auto o = ChannelOverride::maybeFrom(item)) {
                    out.push_back(std::move(*o));
                }
            }
            return out;
        });
}

namespace {

PathBuilder overridePath(const QString& channelId, OverrideTarget kind, const QString& targetId) {
    return channelPath(channelId)
        .seg(QStringLiteral("overrides"))
        .seg(kind == OverrideTarget::role ? QStringLiteral("role") : QStringLiteral("member"))
        .id(targetId);
}

}  // namespace

QCoro::Task<> ServerApi::setChannelOverride(const QString& channelId, const ChannelOverride& override_) const {
    Json body = Json::object();
    body["allow"] = override_.allow.wire();
    body["deny"] = override_.deny.wire();
    return call::send(client_,
                      call::request("PUT", overridePath(channelId, override_.targetKind, override_.targetId).build(),
                                    std::move(body)));
}

QCoro::Task<> ServerApi::deleteChannelOverride(const QString& channelId, const QString& targetId,
                                               OverrideTarget kind) const {
    return call::send(client_, call::request("DELETE", overridePath(channelId, kind, targetId).build()));
}

namespace {

ReaderList requiredReaders(const Json& obj) {
    requiredList(obj, "readers");
    return *ReaderList::maybeFrom(obj);
}

}  // namespace

QCoro::Task<ReaderList> ServerApi::addChannelReaders(const QString& channelId, const QStringList& userIds) const {
    Json body = Json::object();
    body["user_ids"] = idList(userIds);
    return call::read<ReaderList>(
        client_, call::request("POST", channelPath(channelId).seg(QStringLiteral("readers")).build(), std::move(body)),
        &requiredReaders);
}

QCoro::Task<ReaderList> ServerApi::removeChannelReader(const QString& channelId, const QString& userId) const {
    return call::read<ReaderList>(
        client_, call::request("DELETE", channelPath(channelId).seg(QStringLiteral("readers")).id(userId).build()),
        &requiredReaders);
}

}  // namespace kavru
