/*
 * Holds the wording of the secret channel screens as compile-time English and Turkish pairs,
 * English first. Texts without values sit in one array under string names; those with values, and
 * some plain ones, are constants of their own. A TextPair is resolved with pick() for the current
 * language, and its %1 and %2 are then filled by QString::arg. Both halves of a pair must
 * therefore carry the same markers with the same meaning. The limit of 50 is written out in the
 * wording, so changing it means editing several entries in both languages.
 */
#pragma once

// The secret channel area's texts in both languages: the pairs worded with
// values, and the named texts the screens read ("SecretChannelTexts").

#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::secret_channel {

// Element type and length are deduced from the entries, so each entry must be a NamedText. The
// first string is the key a screen asks by, so renaming one means changing its users too; the
// wording can change without that.
inline constexpr std::array kSecretChannelTexts{
    NamedText{"predatesDevice",
              {"Messages from before you added this device aren't available here.",
               "Bu cihazı eklemeden önceki mesajlar burada görüntülenemez."}},
    NamedText{"notifications", {"Notifications", "Bildirimler"}},
    NamedText{"back", {"Back", "Geri"}},
    NamedText{"newSecretChannel", {"New secret channel", "Yeni gizli kanal"}},
    NamedText{"createExplanation",
              {"A group chat inside the server: you pick who's in, up to 50. End-to-end encrypted — anyone added "
               "later sees only new messages.",
               "Sunucu içinde bir grup sohbeti: kimlerin olacağını sen seçersin, en fazla 50 kişi. Uçtan uca şifreli "
               "— sonradan eklenen herkes yalnızca yeni mesajları görür."}},
    NamedText{"searchMembers", {"Search members", "Üyelerde ara"}},
    NamedText{"full", {"This Secret channel is full (50 readers max).", "Bu Gizli kanal dolu (en fazla 50 okuyucu)."}},
    NamedText{"channelName", {"Channel name", "Kanal adı"}},
    NamedText{"next", {"Next", "İleri"}},
    NamedText{"create", {"Create", "Oluştur"}},
    NamedText{"cancel", {"Cancel", "İptal"}},
    NamedText{"addReaders", {"Add readers", "Okuyucu ekle"}},
    NamedText{"couldNotLoadChannel", {"Couldn't load this channel.", "Bu kanal yüklenemedi."}},
    NamedText{"checkConnection", {"Check your connection and try again.", "Bağlantını kontrol et ve tekrar dene."}},
    NamedText{"tryAgain", {"Try again", "Tekrar dene"}},
    NamedText{"ownerAlwaysHere", {"Owner · always here", "Sahip · her zaman burada"}},
    NamedText{"you", {"You", "Sen"}},
    NamedText{"remove", {"Remove", "Çıkar"}},
    NamedText{"removeReader", {"Remove reader", "Okuyucuyu çıkar"}},
    NamedText{"leaveChannel", {"Leave channel", "Kanaldan ayrıl"}},
    NamedText{"leave", {"Leave", "Ayrıl"}},
    NamedText{"deleteChannel", {"Delete channel", "Kanalı sil"}},
    NamedText{"deleteLabel", {"Delete", "Sil"}},
    NamedText{"outside",
              {"You're an administrator, so you can see who's inside and add yourself. Nothing here is readable until "
               "you're a reader.",
               "Yönetici olduğun için içeride kimlerin olduğunu görebilir ve kendini ekleyebilirsin. Okuyucu olana "
               "kadar buradaki hiçbir şeyi okuyamazsın."}},
    NamedText{"addMyself", {"Add yourself as a reader", "Kendini okuyucu olarak ekle"}},
    NamedText{"newOnly",
              {"You'll see new messages only. The readers will see you join.",
               "Yalnızca yeni mesajları görürsün. Okuyucular katıldığını görür."}},
    NamedText{"readers", {"Readers", "Okuyucular"}},
    NamedText{"owner", {"Owner", "Sahip"}},
    NamedText{"alwaysHere", {"Always here", "Her zaman burada"}},
};

// %1 is the owner's name here, while in kOwnerSecretIn %1 is the server and the owner moves to %2;
// the two can't share one arg call.
inline constexpr TextPair kOwnerSecretHere{"Secret from everyone in this server except its owner, %1.",
                                           "Bu sunucudaki herkesten gizli; sunucunun sahibi %1 hariç."};
inline constexpr TextPair kOwnerSecretIn{"Secret from everyone in %1 except its owner, %2.",
                                         "%1 sunucusundaki herkesten gizli; sunucunun sahibi %2 hariç."};
// %1 is the reader and %2 the channel in both languages; giving the names in the other order would
// ask to remove the channel from the person.
inline constexpr TextPair kRemoveQuestion{
    "Remove %1 from %2? New messages stop reaching them, and the channel is removed from their devices. Messages "
    "already delivered stay theirs.",
    "%1, %2 kanalından çıkarılsın mı? Yeni mesajlar artık ona ulaşmaz ve kanal cihazlarından kaldırılır. Zaten "
    "teslim edilmiş mesajlar onda kalır."};
inline constexpr TextPair kLeaveQuestion{
    "Leave %1? The channel and its messages are removed from your devices. You'll only see it again if a reader adds "
    "you back — and then only new messages.",
    "%1 kanalından ayrılmak istiyor musun? Kanal ve mesajları cihazlarından kaldırılır. Kanalı yalnızca bir okuyucu "
    "seni yeniden eklerse görürsün — o zaman da yalnızca yeni mesajları."};
// %1 stands twice, as the channel being deleted and as the name to type; one arg() call fills
// both, since it replaces each occurrence of the lowest-numbered marker.
inline constexpr TextPair kDeleteQuestion{
    "Delete %1? The channel and its messages are removed from every reader's devices. This cannot be undone. Type %1 "
    "to confirm.",
    "%1 silinsin mi? Kanal ve mesajları tüm okuyucuların cihazlarından kaldırılır. Bu işlem geri alınamaz. "
    "Onaylamak için %1 yaz."};
// With 12 this reads "12 of 50" and "12/50"; the 50 is plain text, not a marker.
inline constexpr TextPair kOfFifty{"%1 of 50", "%1/50"};
inline constexpr TextPair kReadersOfFifty{"Readers — %1 of 50", "Okuyucular — %1/50"};

// The 1 and 2 of the step labels are plain text, so reordering the steps means editing both pairs.
inline constexpr TextPair kStepReaders{"1 Readers", "1 Okuyucular"};
inline constexpr TextPair kStepName{"2 Name", "2 Ad"};
inline constexpr TextPair kPickOwnerSelf{"Pick who's in. You, the owner, are always a reader.",
                                         "Kimlerin olacağını seç. Sahip olarak sen her zaman okuyucusun."};
inline constexpr TextPair kPickWithOwner{"Pick who's in. You and %1, the owner, are always readers.",
                                         "Kimlerin olacağını seç. Sen ve sunucunun sahibi %1 her zaman okuyucusunuz."};
inline constexpr TextPair kYouChip{"You", "Sen"};
inline constexpr TextPair kChosenLine{"%1 of 50 chosen", "%1/50 seçildi"};
inline constexpr TextPair kNameRequired{"Channel name required", "Kanal adı gerekli"};
inline constexpr TextPair kSummaryYou{"Secret · you", "Gizli · sen"};
inline constexpr TextPair kSummaryYouAnd{"Secret · you and %1", "Gizli · sen ve %1"};
inline constexpr TextPair kSummaryYouOwnerAnd{"Secret · you, %1 and %2", "Gizli · sen, %1 ve %2"};
// The singular spells out its 1 and has no marker: a count of 1 gives "1 reader", 3 gives "3
// readers". Turkish keeps the noun the same after a number, so its two forms differ in the marker
// alone.
inline constexpr CountedTextPair kReaderCount{{"1 reader", "%1 readers"}, {"1 okuyucu", "%1 okuyucu"}};
inline constexpr TextPair kAfterAdding{"%1 of 50 after adding", "Ekledikten sonra %1/50"};
inline constexpr TextPair kAddCount{"Add %1", "Ekle (%1)"};

// The Turkish case ending sits on "kanalına" rather than on the name, so a channel name of
// whatever spelling fits unchanged.
inline constexpr TextPair kComposerHint{"Message %1", "%1 kanalına yaz"};
inline constexpr TextPair kNotOnDeviceText{"This message isn't on this device", "Bu mesaj bu cihazda yok"};

// "1 reader" / n + " readers", then " · End-to-end encrypted".
QString readerLine(const AppLocalizations& texts, int count);
// The owner's line at the head of the thread.
QString ownerLine(const AppLocalizations& texts, const QString& owner);

}  // namespace kavru::secret_channel
