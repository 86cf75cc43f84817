#pragma once

#include "base/json/json.h"

#include <QString>

#include <bitset>
#include <cstddef>
#include <optional>
#include <vector>

namespace kavru {

// The 15 permissions of a server member, in their fixed order.
enum class Permission {
    administrator,
    manageServer,
    manageChannels,
    manageRoles,
    kickMembers,
    banMembers,
    manageMessages,
    viewChannel,
    sendMessages,
    attachFiles,
    addReactions,
    mentionEveryone,
    connect,
    muteMembers,
    moveMembers,
};

inline constexpr std::size_t kPermissionCount = 15;

const char* wireName(Permission p);
// "Permission.manageServer".
QString toString(Permission p);
std::optional<Permission> parsePermission(const QString& wire);

// An immutable set of permissions. Every outward form lists them in the
// fixed order, whatever order the set was built in.
class Permissions {
public:
    Permissions() = default;
    Permissions(std::initializer_list<Permission> list);

    static const Permissions& empty();
    // Each string item naming a permission; other items dropped. Never fails.
    static Permissions fromWire(const Json& list);
    // fromWire of a list, none for anything else.
    static std::optional<Permissions> maybeFrom(const Json* value);
    // None for none; else the text split at every ",".
    static std::optional<Permissions> fromCache(const std::optional<QString>& text);

    bool has(Permission p) const { return bits_.test(std::size_t(p)); }
    std::size_t size() const { return bits_.count(); }
    bool isEmpty() const { return bits_.none(); }
    Permissions with(Permission p) const;
    Permissions without(Permission p) const;

    Json wire() const;
    QString cache() const;
    // "Permissions(administrator, send_messages)".
    QString toString() const;
    std::vector<Permission> members() const;
    std::size_t hash() const { return std::hash<unsigned long>()(bits_.to_ulong()); }

    bool operator==(const Permissions& other) const { return bits_ == other.bits_; }

private:
    std::bitset<kPermissionCount> bits_;
};

// False without a set; else whether the set holds the permission.
bool permits(const std::optional<Permissions>& set, Permission p);

}  // namespace kavru
