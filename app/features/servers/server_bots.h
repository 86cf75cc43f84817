#pragma once

// The bots of a server as the members page's bots tab shows them: the
// count against the limit, and per bot its commands, who added it and how
// its reading of every message is shown (a switch for those who manage the
// server, else the read-all mark).

#include "core/network/server_api.h"
#include "l10n/app_localizations.h"

#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

namespace kavru::servers {

// A server holds at most this many bots.
inline constexpr int kBotsPerServer = 10;

// "3 of 10 bots" ("3/10 bot").
QString botCountLine(const QString& lang, int count);

// "2 commands · added by Ann": the adder is "Deleted account" for a deleted
// account, else named as the member list has them, else by their stored
// user name; without either the part is left out.
QString botSubtitle(const QString& lang, const ServerMember& bot, const std::vector<ServerMember>& members);

// How a bot's row shows its reading: "switch" (manage_server, and the bot
// reads or asks to), "note" (manage_server, neither), "eye" (no
// manage_server, the bot reads), or "" (nothing).
QString botReadAllControl(const std::optional<Permissions>& permissions, const ServerMember& bot);

// The bots of the member list, in its order: [{id, name, subtitle,
// switchedOff, readAll, control}].
QVariantList botRowsOf(const QString& lang, const std::vector<ServerMember>& members,
                       const std::optional<Permissions>& permissions);

// The consent's line: the bot's name and what reading every message means.
QString readAllWantsLine(const QString& lang, const QString& botName);

}  // namespace kavru::servers
