#pragma once

// The sheet's fixed texts in both languages, as views read them
// ("WhatsNewTexts").

#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::whats_new {

inline constexpr std::array kWhatsNewTexts{
    NamedText{"gotIt", {"Got it", "Anladım"}},
};

}  // namespace kavru::whats_new
