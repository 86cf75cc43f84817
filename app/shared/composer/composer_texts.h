/*
 * Defines the composer's fixed wording as compile-time pairs, English first and Turkish second,
 * and lists those read by name in one table.
 */
#pragma once

// The composer's texts in both languages: the C++ code picks them through
// the named pairs, views read the table as "ComposerTexts".

#include "shared/design/design_texts.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::composer {

// Picked by unknownMentionLabel and absent from the table below. Both wordings already begin with
// "@", so that function adds none, unlike the deleted label.
inline constexpr TextPair kUnknownMention{"@unknown", "@bilinmeyen"};
inline constexpr TextPair kSlowDown{"Slow down — try again in a few seconds.",
                                    "Biraz yavaşla — birkaç saniye sonra tekrar dene."};
inline constexpr TextPair kTryAgainSoon{"Couldn't send this just now — try again in a moment.",
                                        "Bu şu anda gönderilemedi — birazdan tekrar dene."};

// The array takes its length from its rows, so a new text needs only a new row. Two rows reuse the
// constants above, which keeps each wording in one place.
inline constexpr std::array kComposerTexts{
    NamedText{"editingMessage", {"Editing message", "Mesaj düzenleniyor"}},
    NamedText{"cancelEdit", {"Cancel edit", "Düzenlemeyi iptal et"}},
    NamedText{"sendMessage", {"Send message", "Mesaj gönder"}},
    NamedText{"emoji", {"Emoji", "Emoji"}},
    NamedText{"slowDown", kSlowDown},
    NamedText{"tryAgainSoon", kTryAgainSoon},
    NamedText{"textCopied", {"Text copied", "Metin kopyalandı"}},
    NamedText{"deleteTitle", {"Delete message?", "Mesaj silinsin mi?"}},
    NamedText{"deleteBody",
              {"This deletes the message for everyone. It can't be undone.",
               "Bu işlem mesajı herkes için siler. Geri alınamaz."}},
    NamedText{"deleteConfirm", {"Delete", "Sil"}},
};

}  // namespace kavru::composer
