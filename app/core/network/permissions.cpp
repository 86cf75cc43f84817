#include "core/network/permissions.h"

#include <QStringList>

#include <array>

namespace kavru {

namespace {

struct Entry {
    const char* wire;
    const char* name;
};

constexpr std::array<Entry, kPermissionCount> kEntries = {{
    {"administrator", "administrator"},
    {"manage_server", "manageServer"},
    {"manage_channels", "manageChannels"},
    {"manage_roles", "manageRoles"},
    {"kick_members", "kickMembers"},
    {"ban_members", "banMembers"},
    {"manage_messages", "manageMessages"},
    {"view_channel", "viewChannel"},
    {"send_messages", "sendMessages"},
    {"attach_files", "attachFiles"},
    {"add_reactions", "addReactions"},
    {"mention_everyone", "mentionEveryone"},
    {"connect", "connect"},
    {"mute_members", "muteMembers"},
    {"move_members", "moveMembers"},
}};

}  // namespace

const char* wireName(Permission p) {
    return kEntries[std::size_t(p)].wire;
}

QString toString(Permission p) {
    return QStringLiteral("Permission.") + QLatin1String(kEntries[std::size_t(p)].name);
}

std::optional<Permission> parsePermission(const QString& wire) {
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        if (wire == QLatin1String(kEntries[i].wire)) {
            return Permission(i);
        }
    }
    return std::nullopt;
}

Permissions::Permissions(std::initializer_list<Permission> list) {
    for (Permission p : list) {
        bits_.set(std::size_t(p));
    }
}

const Permissions& Permissions::empty() {
    static const Permissions none;
    return none;
}

Permissions Permissions::fromWire(const Json& list) {
    Permissions out;
    if (!list.is_array()) {
        return out;
    }
    for (const Json& item : list) {
        if (!item.is_string()) {
            continue;
        }
        if (auto p = parsePermission(QString::fromStdString(item.get_ref<const std::string&>()))) {
            out.bits_.set(std::size_t(*p));
        }
    }
    return out;
}

std::optional<Permissions> Permissions::maybeFrom(const Json* value) {
    if (!value || !value->is_array()) {
        return std::nullopt;
    }
    return fromWire(*value);
}

std::optional<Permissions> Permissions::fromCache(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    Json list = Json::array();
    for (const QString& piece : text->split(QLatin1Char(','))) {
        list.push_back(piece.toStdString());
    }
    return fromWire(list);
}

Permissions Permissions::with(Permission p) const {
    Permissions out = *this;
    out.bits_.set(std::size_t(p));
    return out;
}

Permissions Permissions::without(Permission p) const {
    Permissions out = *this;
    out.bits_.reset(std::size_t(p));
    return out;
}

std::vector<Permission> Permissions::members() const {
    std::vector<Permission> out;
    for (std::size_t i = 0; i < kPermissionCount; ++i) {
        if (bits_.test(i)) {
            out.push_back(Permission(i));
        }
    }
    return out;
}

Json Permissions::wire() const {
    Json list = Json::array();
    for (Permission p : members()) {
        list.push_back(wireName(p));
    }
    return list;
}

QString Permissions::cache() const {
    QStringList names;
    for (Permission p : members()) {
        names.push_back(QLatin1String(wireName(p)));
    }
    return names.join(QLatin1Char(','));
}

QString Permissions::toString() const {
    QStringList names;
    for (Permission p : members()) {
        names.push_back(QLatin1String(wireName(p)));
    }
    return QStringLiteral("Permissions(") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

bool permits(const std::optional<Permissions>& set, Permission p) {
    return set && set->has(p);
}

}  // namespace kavru
