#pragma once

// The servers of the signed-in user as the server list shows them.

#include "core/network/refusal_texts.h"
#include "core/network/server_api.h"

#include <QString>
#include <QStringView>

#include <exception>
#include <optional>
#include <variant>
#include <vector>

namespace kavru::community {

// One server the user can open.
struct ServerRow {
    QString id;
    ServerRole role = ServerRole::member;
    QString name;
    std::optional<Permissions> permissions;

    bool operator==(const ServerRow&) const = default;

    // The avatar's initials: the first code point of each of the first two
    // words, upper-cased for the locale ("i" → "İ" in Turkish); "?" without
    // a word.
    static QString initialsFor(const QString& name, QStringView localeName);
};

// One server the service took down.
struct TakenDownServerRow {
    QString id;
    QString name;
    QString reason;
    bool operator==(const TakenDownServerRow&) const = default;
};

struct ServerListInitial {
    bool operator==(const ServerListInitial&) const = default;
};

// A load began and no cached list has been shown yet.
struct ServerListLoading {
    bool operator==(const ServerListLoading&) const = default;
};

struct ServerListReady {
    std::vector<ServerRow> servers;
    std::vector<TakenDownServerRow> takenDown;
    // The failure shown with the rows that were kept, or none.
    std::exception_ptr failure;

    bool operator==(const ServerListReady&) const = default;
    // The failure's line in the language, or none.
    std::optional<QString> failureLine(TextLanguage lang) const;
};

using ServerListState = std::variant<ServerListInitial, ServerListLoading, ServerListReady>;

}  // namespace kavru::community
