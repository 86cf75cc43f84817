#pragma once

#include "features/chat/chat_namespace.h"

// The chat screens' texts in both languages. `kChatTexts` is what views read
// ("ChatTexts"); the texts that carry values are worded by the facade.

#include "shared/theme/text_map.h"

#include <array>

namespace kavru::chat {

namespace texts {
inline constexpr TextPair kJumpToLatest{"Jump to latest", "En yeniye git"};
inline constexpr TextPair kMessage{"Message", "Mesaj"};
inline constexpr TextPair kMessageTo{"Message %1", "%1 için mesaj"};
inline constexpr TextPair kAttach{"Attach", "Ekle"};
inline constexpr TextPair kLibrary{"Library", "Galeri"};
inline constexpr TextPair kCamera{"Camera", "Kamera"};
inline constexpr TextPair kFile{"File", "Dosya"};
inline constexpr TextPair kNoMessages{"No messages yet", "Henüz mesaj yok"};
inline constexpr TextPair kPredatesDevice{"Messages from before you added this device aren't available here.",
                                          "Bu cihazı eklemeden önceki mesajlar burada görüntülenemez."};
inline constexpr TextPair kNotOnDevice{"This message isn't on this device", "Bu mesaj bu cihazda yok"};
inline constexpr TextPair kCannotReply{"You can't reply to a deleted account.",
                                       "Silinmiş bir hesaba yanıt veremezsin."};
inline constexpr TextPair kAccountDeleted{"This account was deleted.", "Bu hesap silindi."};
inline constexpr TextPair kProtected{
    "Messages here are end-to-end encrypted. Only the people in this chat can read them.",
    "Buradaki mesajlar uçtan uca şifrelidir. Bunları yalnızca bu sohbetteki kişiler okuyabilir."};
inline constexpr TextPair kEdited{"(edited)", "(düzenlendi)"};
inline constexpr TextPair kBack{"Back", "Geri"};
}  // namespace texts

inline constexpr std::array kChatTexts{
    NamedText{"jumpToLatest", texts::kJumpToLatest},
    NamedText{"back", texts::kBack},
    NamedText{"message", texts::kMessage},
    NamedText{"attach", texts::kAttach},
    NamedText{"library", texts::kLibrary},
    NamedText{"camera", texts::kCamera},
    NamedText{"file", texts::kFile},
    NamedText{"noMessages", texts::kNoMessages},
    NamedText{"predatesDevice", texts::kPredatesDevice},
    NamedText{"cannotReply", texts::kCannotReply},
    NamedText{"protectedLine", texts::kProtected},
    NamedText{"edited", texts::kEdited},
};

}  // namespace kavru::chat
