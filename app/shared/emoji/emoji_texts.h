#pragma once

// The emoji picker's and the reactions' texts in both languages, as views
// read them ("EmojiTexts").

#include "shared/theme/text_map.h"

#include <array>

namespace kavru::emoji {

inline constexpr std::array kEmojiTexts{
    NamedText{"emoji", {"Emoji", "Emoji"}},
    NamedText{"searchEmoji", {"Search emoji", "Emoji ara"}},
    NamedText{"skinTone", {"Skin tone", "Cilt tonu"}},
    NamedText{"noEmojiFound", {"No emoji found", "Emoji bulunamadı"}},
    // Section titles, "section_" and the section's identifier.
    NamedText{"section_recent", {"Recently used", "Son kullanılanlar"}},
    NamedText{"section_smileys_emotion", {"Smileys & emotion", "Gülen yüzler ve duygular"}},
    NamedText{"section_people_body", {"People & body", "Kişiler ve beden"}},
    NamedText{"section_animals_nature", {"Animals & nature", "Hayvanlar ve doğa"}},
    NamedText{"section_food_drink", {"Food & drink", "Yiyecek ve içecek"}},
    NamedText{"section_travel_places", {"Travel & places", "Seyahat ve yerler"}},
    NamedText{"section_activities", {"Activities", "Aktiviteler"}},
    NamedText{"section_objects", {"Objects", "Nesneler"}},
    NamedText{"section_symbols", {"Symbols", "Simgeler"}},
    NamedText{"section_flags", {"Flags", "Bayraklar"}},
    // Skin tones, "tone_" and the tone's name.
    NamedText{"tone_none", {"Default skin tone", "Varsayılan cilt tonu"}},
    NamedText{"tone_light", {"Light skin tone", "Açık cilt tonu"}},
    NamedText{"tone_mediumLight", {"Medium-light skin tone", "Orta açık cilt tonu"}},
    NamedText{"tone_medium", {"Medium skin tone", "Orta cilt tonu"}},
    NamedText{"tone_mediumDark", {"Medium-dark skin tone", "Orta koyu cilt tonu"}},
    NamedText{"tone_dark", {"Dark skin tone", "Koyu cilt tonu"}},
    // Reactions.
    NamedText{"addReaction", {"Add reaction", "Tepki ekle"}},
    NamedText{"react", {"React", "Tepki ver"}},
    NamedText{"reactions", {"Reactions", "Tepkiler"}},
    NamedText{"you", {"You", "Sen"}},
};

// Texts the C++ side composes.
namespace texts {
inline constexpr TextPair kYou{"You", "Sen"};
inline constexpr TextPair kOneReaction{"1 reaction", "1 tepki"};
inline constexpr TextPair kReactions{"%1 reactions", "%1 tepki"};
inline constexpr TextPair kAndMore{" and %1 more", " ve %1 kişi daha"};
}  // namespace texts

}  // namespace kavru::emoji
