/*
 * Holds the interface texts of the shared components as compile-time pairs, English first and
 * Turkish second. The table gives each pair the key a view asks for, while two pairs are also
 * constants of their own, so C++ code can use them without a lookup by key. The table takes its
 * entries for those two from the constants, which is why they have to be declared above it.
 * Nothing here changes at run time.
 */
#pragma once

// The design components' own texts in both languages, as views read them
// ("DesignTexts"). Texts with a "%1" take one value through `.arg()`.

#include "shared/theme/text_map.h"

#include <array>

namespace kavru {

// Read by two routes: deletedAccountName() picks a language from it directly, and the table serves
// it under "deletedAccount". Keeping one constant makes a deleted user's name read the same
// whether C++ or a view supplies it.
inline constexpr TextPair kDeletedAccountText{"Deleted account", "Silinmiş hesap"};
// The table's "noActions" entry takes this pair, so the wording is edited here and not in the
// table.
inline constexpr TextPair kNoActionsText{"No actions available", "Kullanılabilir işlem yok"};

// The array's length is deduced from the entries, so each one has to spell out NamedText. Keys
// follow the use, not the English word: "more" and "hoverMore" are both "More" but differ in
// Turkish, as do "dismissNotice" and "dismissSurface", so such pairs can't be merged. "%1" may sit
// anywhere in a sentence: "Type %1 to confirm" has it in the middle in both languages, with
// different words around it, so a view fills the mark and doesn't join pieces. Long texts are
// adjacent literals joined without a separator, hence the space before a closing quote.
inline constexpr std::array kDesignTexts{
    NamedText{"online", {"online", "çevrimiçi"}},
    NamedText{"away", {"away", "uzakta"}},
    NamedText{"offline", {"offline", "çevrimdışı"}},
    NamedText{"live", {"LIVE", "CANLI"}},
    NamedText{"deletedAccount", kDeletedAccountText},
    NamedText{"openProfilePicture", {"Open profile picture", "Profil fotoğrafını aç"}},
    NamedText{"readsAllMessages", {"Reads all messages", "Tüm mesajları okur"}},
    NamedText{"close", {"Close", "Kapat"}},
    NamedText{"cancel", {"Cancel", "İptal"}},
    NamedText{"more", {"More", "Daha fazla"}},
    NamedText{"hoverMore", {"More", "Diğer"}},
    NamedText{"loading", {"Loading", "Yükleniyor"}},
    NamedText{"selectedCount", {"%1 selected", "%1 seçildi"}},
    NamedText{"clear", {"Clear", "Temizle"}},
    NamedText{"dismissNotice", {"Dismiss", "Gizle"}},
    NamedText{"dismissSurface", {"Dismiss", "Kapat"}},
    NamedText{"noActions", kNoActionsText},
    NamedText{"typeToConfirm", {"Type %1 to confirm", "Onaylamak için %1 yaz"}},
    NamedText{"switchedOff", {"Switched off", "Kapatıldı"}},
    NamedText{"settingsCategories", {"Settings categories", "Ayar kategorileri"}},
    NamedText{"roomCommunity", {"Community", "Topluluk"}},
    NamedText{"roomEncrypted", {"End-to-end encrypted", "Uçtan uca şifreli"}},
    NamedText{"threadDirectOrGroup",
              {"Messages here are end-to-end encrypted. Only the people in this chat can read them.",
               "Buradaki mesajlar uçtan uca şifrelidir. Bunları yalnızca bu sohbetteki kişiler okuyabilir."}},
    NamedText{"threadSecret",
              {"Messages here are end-to-end encrypted. Only the people in this channel can read them.",
               "Buradaki mesajlar uçtan uca şifrelidir. Bunları yalnızca bu kanaldaki kişiler okuyabilir."}},
    NamedText{"threadCommunity",
              {"Messages in this channel are encrypted. Click for details.",
               "Bu kanaldaki mesajlar şifrelidir. Ayrıntılar için tıkla."}},
    NamedText{"communityTitle", {"Community channel", "Topluluk kanalı"}},
    NamedText{"communityHistory",
              {"Everyone who joins this server can read its whole history, including messages sent before they "
               "arrived. That is what makes it a community.",
               "Bu sunucuya katılan herkes, kendisi gelmeden önce gönderilenler dahil tüm geçmişi okuyabilir. Onu "
               "bir topluluk yapan da budur."}},
    NamedText{"communityEncryption",
              {"These messages are encrypted on the way and where they are kept.",
               "Bu mesajlar hem iletilirken hem de saklandıkları yerde şifrelenir."}},
    NamedText{"bots", {"Bots", "Botlar"}},
    NamedText{"botsExplained",
              {"Bots run on their makers' own computers, outside Kavru. A bot gets only the messages meant for it, "
               "which are its commands and mentions of it, unless someone who runs the server lets it read every "
               "message. Then every member can see that it does, and it reads only what is sent from then on. "
               "Whatever a bot gets has left Kavru: deleting a message here doesn't delete the bot's copy. Bots "
               "never see direct chats, groups or Secret channels.",
               "Botlar, yapımcılarının kendi bilgisayarlarında, Kavru'nun dışında çalışır. Sunucuyu yöneten biri "
               "ona her mesajı okuma izni vermedikçe bir bot yalnızca kendisine yönelik mesajları, yani komutlarını "
               "ve kendisinden bahsedilen mesajları alır. İzin verilirse her üye bunu görebilir ve bot yalnızca o "
               "andan sonra gönderilenleri okur. Bir botun aldığı her şey Kavru'dan çıkmıştır: buradaki bir mesajı "
               "silmek botun kopyasını silmez. Botlar birebir sohbetleri, grupları ve Gizli kanalları asla görmez."}},
    NamedText{"botReadsAll",
              {"%1 reads every message here. Its maker's computer gets them.",
               "%1 buradaki her mesajı okur. Mesajlar yapımcısının bilgisayarına gider."}},
    NamedText{"gotIt", {"Got it", "Anladım"}},
};

}  // namespace kavru
