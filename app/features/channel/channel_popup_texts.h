#pragma once

// The words of the command form and its pickers the screens read
// ("CommandTexts"), in both languages.

#include "core/community/channel_command_texts.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::channel {

inline constexpr std::array kChannelPopupTexts{
    NamedText{"close", community::kCommandFormClose},
    NamedText{"clear", community::kCommandBlankClear},
    NamedText{"search", community::kBlankPickerSearch},
    NamedText{"loadFailed", community::kBlankPickerLoadFailed},
    NamedText{"nothingToPick", community::kBlankPickerEmpty},
    NamedText{"send", {"Send", "Gönder"}},
};

}  // namespace kavru::channel
