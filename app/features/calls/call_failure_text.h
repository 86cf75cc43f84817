#pragma once

// The one rule that turns a call's failure into a user text, and the
// caller's fallback name.

#include "features/calls/call_bloc_state.h"
#include "l10n/app_localizations.h"

#include <QString>

#include <optional>

namespace kavru::calls {

inline constexpr TextPair kUnknownCaller{"Unknown caller", "Bilinmeyen arayan"};

// None without a failure; the service's refusal text when the failure
// carries an error the service answered; else the failure's own text.
std::optional<QString> callFailureText(const AppLocalizations& texts, const CallBlocState& state);

}  // namespace kavru::calls
