#pragma once

// The channel area's texts in both languages.

#include "l10n/app_localizations.h"

namespace kavru::channel {

inline constexpr TextPair kSlowDownText{"Slow down — try again in a few seconds.",
                                        "Biraz yavaşla — birkaç saniye sonra tekrar dene."};
inline constexpr TextPair kSomethingWrongText{"Something went wrong. Try again.",
                                              "Bir şeyler ters gitti. Tekrar dene."};

}  // namespace kavru::channel
