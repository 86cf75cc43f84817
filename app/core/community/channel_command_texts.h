#pragma once

// The texts of bot commands in a text channel: the asker lines, the note on
// private answers, the command form and its pickers, in English and Turkish.
// "%1" is the bot's name and "%2" the command's name.

#include "l10n/app_localizations.h"

namespace kavru::community {

inline constexpr TextPair kAskerWaiting{"Waiting for %1… /%2", "%1 bekleniyor… /%2"};
inline constexpr TextPair kAskerThinking{"%1 is thinking…", "%1 düşünüyor…"};
inline constexpr TextPair kAskerNoAnswer{"%1 didn't answer.", "%1 yanıt vermedi."};
inline constexpr TextPair kAskerOffline{"%1 is offline. Try again later.", "%1 çevrimdışı. Daha sonra tekrar dene."};
inline constexpr TextPair kAskerSwitchedOff{"%1 is switched off.", "%1 kapatıldı."};

inline constexpr TextPair kOnlyYouCanSeeThis{"Only you can see this", "Bunu yalnızca sen görebilirsin"};
inline constexpr TextPair kDismissAnswer{"Dismiss", "Gizle"};
inline constexpr TextPair kCommandSlowDown{"Slow down — try again in a few seconds.",
                                           "Biraz yavaşla — birkaç saniye sonra tekrar dene."};

// The slash menu's bot headings.
inline constexpr TextPair kCommandBotOffline{"offline", "çevrimdışı"};
inline constexpr TextPair kCommandBotSwitchedOff{"switched off", "kapatıldı"};

// The words naming what a blank takes.
inline constexpr TextPair kBlankWordText{"text", "metin"};
inline constexpr TextPair kBlankWordWholeNumber{"whole number", "tam sayı"};
inline constexpr TextPair kBlankWordNumber{"number", "sayı"};
inline constexpr TextPair kBlankWordYesNo{"yes/no", "evet/hayır"};
inline constexpr TextPair kBlankWordMember{"member", "üye"};
inline constexpr TextPair kBlankWordChannel{"channel", "kanal"};
inline constexpr TextPair kBlankWordRole{"role", "rol"};
inline constexpr TextPair kBlankWordChoice{"choice", "seçenek"};

inline constexpr TextPair kBlankOptional{" · optional", " · isteğe bağlı"};
inline constexpr TextPair kCommandFormMore{"More · ", "Daha fazla · "};
inline constexpr TextPair kCommandFormClose{"Close", "Kapat"};
inline constexpr TextPair kCommandBlankClear{"Clear", "Temizle"};
inline constexpr TextPair kBlankYes{"Yes", "Evet"};
inline constexpr TextPair kBlankNo{"No", "Hayır"};
inline constexpr TextPair kBlankPickerSearch{"Search", "Ara"};
inline constexpr TextPair kBlankPickerLoadFailed{"Couldn't load this list. Try again.",
                                                 "Bu liste yüklenemedi. Yeniden dene."};
inline constexpr TextPair kBlankPickerEmpty{"Nothing to pick here.", "Burada seçilecek bir şey yok."};

}  // namespace kavru::community
