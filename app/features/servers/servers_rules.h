#pragma once

// The server screens' rules that word a state for the user.

#include "core/network/refusal_texts.h"

#include <QString>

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

}  // namespace kavru::servers
