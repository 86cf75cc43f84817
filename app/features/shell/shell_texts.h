/*
 * A compile-time table gives each shell text a name, its English wording and its Turkish wording.
 * The entries cover the suspended page, the not-found and placeholder pages, the destinations and
 * the command menu. There is no logic here; choosing a language is left to the code that reads the
 * table.
 */
#pragma once

// The shell's texts in both languages, as views read them ("ShellTexts").

#include "shared/theme/text_map.h"

#include <array>

namespace kavru::shell {

// The array takes its length from the entries, so a new text needs no count changed. English comes
// first in each pair and Turkish second; swapped texts would still compile. The long suspended
// body is joined from adjacent literals, so the space that ends one piece is what keeps "device"
// and "once" apart. Turkish letters, "…" and the arrows are written directly, so an edit must keep
// the file's encoding.
inline constexpr std::array kShellTexts{
    NamedText{"suspendedTitle", {"Your account is suspended", "Hesabın askıya alındı"}},
    NamedText{"suspendedBody",
              {"Kavru has stopped this account. Nothing on it has been deleted, and it works again on this device "
               "once the suspension is lifted.",
               "Kavru bu hesabı durdurdu. Hesaptaki hiçbir şey silinmedi; askı kaldırıldığında bu cihazda yeniden "
               "çalışır."}},
    NamedText{"suspendedReason", {"Reason", "Neden"}},
    NamedText{"signOut", {"Sign out", "Çıkış yap"}},
    NamedText{"signingOut", {"Signing out…", "Çıkış yapılıyor…"}},
    NamedText{"notFoundTitle", {"Not found", "Bulunamadı"}},
    NamedText{"notFoundBody", {"That page doesn't exist.", "Böyle bir sayfa yok."}},
    NamedText{"goHome", {"Go home", "Ana sayfaya dön"}},
    NamedText{"placeholderBody", {"This screen is on its way.", "Bu ekran yolda."}},
    NamedText{"back", {"Back", "Geri"}},
    NamedText{"channelTitle", {"Channel", "Kanal"}},
    NamedText{"chats", {"Chats", "Sohbetler"}},
    NamedText{"friends", {"Friends", "Arkadaşlar"}},
    NamedText{"servers", {"Servers", "Sunucular"}},
    NamedText{"settings", {"Settings", "Ayarlar"}},
    NamedText{"you", {"You", "Sen"}},
    NamedText{"signingIn", {"Signing in", "Giriş yapılıyor"}},
    NamedText{"sendFeedback", {"Send feedback", "Geri bildirim gönder"}},
    NamedText{"joinOrCreate", {"Join or create a server", "Sunucuya katıl ya da sunucu oluştur"}},
    NamedText{"joinServer", {"Join a server", "Sunucuya katıl"}},
    NamedText{"createServer", {"Create a server", "Sunucu oluştur"}},
    NamedText{"commandMenu", {"Command menu", "Komut menüsü"}},
    NamedText{"closeCommandMenu", {"Close the command menu", "Komut menüsünü kapat"}},
    NamedText{"searchHint", {"Search people, channels, chats and servers", "Kişi, kanal, sohbet ve sunucu ara"}},
    NamedText{"nothingMatches", {"Nothing matches.", "Eşleşen bir şey yok."}},
    NamedText{"noRecentChats", {"No recent chats.", "Son sohbet yok."}},
    NamedText{"legendMove", {"↑↓ move", "↑↓ gezin"}},
    NamedText{"legendOpen", {"↵ open", "↵ aç"}},
    NamedText{"search", {"Search", "Ara"}},
    NamedText{"textChannel", {"Text channel", "Metin kanalı"}},
    NamedText{"voiceChannel", {"Voice channel", "Ses kanalı"}},
    NamedText{"secretChannel", {"Secret channel", "Gizli kanal"}},
};

}  // namespace kavru::shell
