#pragma once

// The server screens' rules that word a state for the user.

#include "core/network/refusal_texts.h"
#include "core/network/server_api.h"

#include <QString>
#include <QStringList>

#include <exception>

namespace kavru::servers {

// The text of a failed look-up, join or invite-code request: a text that is
// no code; too many attempts (429); an invite that is gone (404 with a
// code); else the general failure line.
QString joinFailureMessage(TextLanguage lang, const std::exception_ptr& error);

// "Taken down by Kavru: " and the reason.
QString takenDownLine(TextLanguage lang, const QString& reason);

// The taken-down dialog's message: what happened, the reason and whom to
// write to.
QString takenDownMessage(TextLanguage lang, const QString& name, const QString& reason, const QString& supportAddress);

// The verbs on a whole server after "Members" (which a caller with a
// members view puts first), in menu order: "notifications", "invite",
// "roles" with manage_roles, "report" for everyone but the owner (the view
// drops it where reporting is not offered), then "delete" for the owner or
// "leave" for everyone else (also when no role is known).
QStringList serverActionVerbs(ServerRole role, const std::optional<Permissions>& permissions);

// What the server menu adds before the server's verbs: "newText",
// "newVoice" and "newSecret" with manage_channels; with manage_server "setPicture", or
// "replacePicture" and "removePicture" once the server has a picture.
QStringList serverMenuVerbs(const std::optional<Permissions>& permissions, bool hasPicture);

}  // namespace kavru::servers
