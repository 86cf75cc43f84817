/*
 * Holds the wording of the settings pages as constants, each text an English and Turkish pair. The
 * pairs in `texts` are reached by their C++ name, so a misspelt one does not compile.
 * `kSettingsTexts` gives its pairs string names for views instead, and the compiler cannot check
 * those. Where a wording is needed both ways, the array entry refers to the constant in `texts`,
 * so it is written once. Everything is `inline constexpr`: files that include this header share
 * one object, and no text depends on the order of start-up. No text has a slot for a value, so
 * each can be shown as it stands.
 */
#pragma once

// The settings area's texts in both languages, as views read them
// ("SettingsTexts"), and the pairs the facades word their values with.

#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::settings {

namespace texts {
// The first string of a pair is the English text and the second the Turkish one. Swapping them
// still compiles, so the order has to be kept by hand. This pair is also the array's "title", so a
// change here reaches both uses.
inline constexpr TextPair kTitle{"Settings", "Ayarlar"};
inline constexpr TextPair kGroupAccount{"Account", "Hesap"};
inline constexpr TextPair kGroupApp{"App", "Uygulama"};
// Also the array's "profile" entry: the constant and the view's text cannot drift apart.
inline constexpr TextPair kProfile{"Profile", "Profil"};
inline constexpr TextPair kDevices{"Devices", "Cihazlar"};
inline constexpr TextPair kPrivacy{"Privacy", "Gizlilik"};
inline constexpr TextPair kBlocked{"Blocked users", "Engellenen kullanıcılar"};
inline constexpr TextPair kPassword{"Change password", "Parolayı değiştir"};
inline constexpr TextPair kBots{"Your bots", "Botların"};
inline constexpr TextPair kAppearance{"Appearance", "Görünüm"};
inline constexpr TextPair kLanguage{"Language", "Dil"};
inline constexpr TextPair kMedia{"Media", "Medya"};
inline constexpr TextPair kVoiceVideo{"Voice & Video", "Ses ve Görüntü"};
// The array uses this pair again as "storageTitle", so the category and the title of its page
// carry the same words.
inline constexpr TextPair kStorage{"Storage", "Depolama"};
inline constexpr TextPair kAbout{"About", "Hakkında"};

// Each theme choice is a short label here and a sentence in the matching `Note` pair below. A new
// choice needs both.
inline constexpr TextPair kThemeSystem{"System", "Sistem"};
inline constexpr TextPair kThemeLight{"Light", "Açık"};
inline constexpr TextPair kThemeDark{"Dark", "Koyu"};
// The notes explain the effect of a choice. This one matters most, since "System" alone does not
// say that the device's light or dark setting is followed.
inline constexpr TextPair kThemeSystemNote{"Match your device's light or dark setting",
                                           "Cihazının açık veya koyu tema ayarına uy"};
inline constexpr TextPair kThemeLightNote{"Always use the light theme", "Her zaman açık temayı kullan"};
inline constexpr TextPair kThemeDarkNote{"Always use the dark theme", "Her zaman koyu temayı kullan"};

// These three choices are about downloading originals automatically, not about downloading at all:
// with "Never" a click still fetches the file, as its note says. The labels are short enough to
// need their notes, so change a label and its note together.
inline constexpr TextPair kNever{"Never", "Asla"};
inline constexpr TextPair kWifiOnly{"Wi-Fi only", "Yalnızca Wi-Fi"};
inline constexpr TextPair kAlways{"Always", "Her zaman"};
inline constexpr TextPair kNeverNote{"Only download originals when you click them",
                                     "Orijinalleri yalnızca tıkladığında indir"};
// States both halves of the choice: automatic on Wi-Fi, by click on cellular. Dropping the second
// half would leave it open whether the file can be had on cellular at all.
inline constexpr TextPair kWifiOnlyNote{"Download on Wi-Fi, click to download on cellular",
                                        "Wi-Fi'da indir, mobil veride indirmek için tıkla"};
// "Any network" does not lift the exception in the array's "mediaNote": community originals wait
// for a click under each of the three choices. The two texts have to agree.
inline constexpr TextPair kAlwaysNote{"Download on any network", "Her ağda indir"};

// The long form, for the row on the language page. The list has less room beside the name, hence
// the separate shorter pair below.
inline constexpr TextPair kLanguageSystem{"System default", "Sistem varsayılanı"};
// The value beside "Language" in the list: shorter than the page's row.
inline constexpr TextPair kLanguageSystemValue{"System", "Sistem"};
// Each language is named in itself, so both halves of these two pairs are equal on purpose.
// Someone who cannot read the current language can still find their own, which translating
// "English" to "İngilizce" would prevent.
inline constexpr TextPair kEnglish{"English", "English"};
inline constexpr TextPair kTurkish{"Türkçe", "Türkçe"};

// Shared with the array's "deletionCouldNotLoad", so C++ code and views word this failure alike.
// The retry button's text is an entry of its own, "deletionRetry".
inline constexpr TextPair kDeletionCouldNotLoad{"Couldn't load your servers and bots.",
                                                "Sunucuların ve botların yüklenemedi."};
// The storage texts split files by one question: does the server still have them? This pair and
// its note are for the files where it does, so freeing one costs only another download.
inline constexpr TextPair kStorageRefetchable{"Can be downloaded again", "Yeniden indirilebilir"};
inline constexpr TextPair kStorageRefetchableNote{
    "These are still on the server. Freeing one up now just downloads it again when you need it.",
    "Bunlar hâlâ sunucuda. Yer açmak için birini silersen, gerektiğinde yeniden indirilir."};
// The other half of the split: the server no longer has the file, so deleting it here loses it.
// The array's "storageOnlyCopyQuestion", "storageDelete" and "storageKeep" word the question for
// such a file, and should stay as plain about the loss as this note.
inline constexpr TextPair kStorageOnlyCopy{"Only copy on this device", "Tek kopyası bu cihazda"};
inline constexpr TextPair kStorageOnlyCopyNote{
    "The server no longer has these. If you free one up, it is gone for good.",
    "Sunucuda artık bunlar yok. Birini silersen sonsuza dek gider."};
}  // namespace texts

// The names are what views look texts up by. Renaming one here without its views, or using one
// twice, still compiles. The array's length is deduced, so a new entry needs no count changed, but
// each element must be written as `NamedText{...}` because the deduction needs one common type.
// Similar entries are kept apart on purpose: "deletionHandOver" and "deletionTransfer" are both
// "Devret" in Turkish but differ in English. The deletion and read receipt texts promise
// behaviour, so they have to change along with it.
inline constexpr std::array kSettingsTexts{
    NamedText{"title", texts::kTitle},
    NamedText{"profile", texts::kProfile},
    NamedText{"feedback", {"Send feedback", "Geri bildirim gönder"}},
    NamedText{"signOut", {"Sign out", "Çıkış yap"}},
    NamedText{"signingOut", {"Signing out…", "Çıkış yapılıyor…"}},
    NamedText{"deleteAccount", {"Delete account", "Hesabı sil"}},
    NamedText{"selected", {"Selected", "Seçili"}},
    NamedText{"mediaHeading",
              {"Auto-download photos, videos and files", "Fotoğrafları, videoları ve dosyaları otomatik indir"}},
    NamedText{"mediaNote",
              {"Thumbnails always arrive, on any network. Community originals never download by themselves — you "
               "fetch those with a click whatever you choose here.",
               "Küçük önizlemeler her ağda her zaman gelir. Topluluk kanallarındaki orijinaller asla kendiliğinden "
               "inmez — burada ne seçersen seç, onları bir tıklamayla indirirsin."}},
    NamedText{"readReceipts", {"Read receipts", "Okundu bilgisi"}},
    NamedText{"readReceiptsNote",
              {"If turned off, you won't send or see read receipts in 1:1 chats. Delivered receipts are unaffected.",
               "Kapatırsan birebir sohbetlerde okundu bilgisi göndermez ve görmezsin. Teslim edildi bilgisi bundan "
               "etkilenmez."}},
    NamedText{"privacyPolicy", {"Privacy policy", "Gizlilik politikası"}},
    NamedText{"terms", {"Terms of use", "Kullanım koşulları"}},
    NamedText{"support", {"Support", "Destek"}},
    NamedText{"version", {"Version", "Sürüm"}},
    NamedText{"whatsNew", {"What's new", "Yenilikler"}},
    NamedText{"licences", {"Open-source licences", "Açık kaynak lisansları"}},
    NamedText{"licencesNote",
              {"Kavru is built with these open-source components. Choose one to read its licence.",
               "Kavru bu açık kaynak bileşenlerle yapıldı. Lisansını okumak için birini seç."}},
    NamedText{"back", {"Back", "Geri"}},
    NamedText{"deletionWhatGoes",
              {"Your account, profile, devices, friends, server memberships, group chats and the bots you made are "
               "deleted at once.",
               "Hesabın, profilin, cihazların, arkadaşların, sunucu üyeliklerin, grup sohbetlerin ve yaptığın botlar "
               "hemen silinir."}},
    NamedText{"deletionWhatStays",
              {"Your messages and reactions in server channels stay, shown as Deleted account. Photos and files you "
               "sent are kept until they expire, as usual.",
               "Sunucu kanallarındaki mesajların ve tepkilerin kalır, Silinmiş hesap adıyla görünür. Gönderdiğin "
               "fotoğraflar ve dosyalar her zamanki gibi süreleri dolana kadar kalır."}},
    NamedText{"deletionFinal",
              {"This can't be undone. You can sign up again with the same email, as a new account with a new "
               "username.",
               "Bu geri alınamaz. Aynı e-postayla yeniden kaydolabilirsin; bu, yeni bir kullanıcı adıyla yeni bir "
               "hesap olur."}},
    NamedText{"deletionCouldNotLoad", texts::kDeletionCouldNotLoad},
    NamedText{"deletionRetry", {"Retry", "Tekrar dene"}},
    NamedText{"deletionOwnedServers", {"Servers you own", "Sahibi olduğun sunucular"}},
    NamedText{"deletionOwnedServersHint",
              {"Hand each one over or delete it first. Your account can be deleted once you own none.",
               "Önce her birini devret ya da sil. Hiçbir sunucunun sahibi olmadığında hesabın silinebilir."}},
    NamedText{"deletionBots", {"Bots deleted with your account", "Hesabınla birlikte silinecek botlar"}},
    NamedText{"deletionPassword", {"Password", "Parola"}},
    NamedText{"deletionPasswordGuide",
              {"Type your password to delete your account.", "Hesabını silmek için parolanı yaz."}},
    NamedText{"deletionPasswordIncorrect", {"That isn't your current password.", "Bu, mevcut parolan değil."}},
    NamedText{"deletionShowPassword", {"Show password", "Parolayı göster"}},
    NamedText{"deletionHidePassword", {"Hide password", "Parolayı gizle"}},
    NamedText{"deletionDeleting", {"Deleting your account…", "Hesabın siliniyor…"}},
    NamedText{"deletionQuestion", {"Delete your account?", "Hesabın silinsin mi?"}},
    NamedText{"deletionQuestionBody",
              {"Everything listed here goes at once, and this device is signed out. This can't be undone.",
               "Burada yazan her şey hemen gider ve bu cihazdan çıkış yapılır. Bu geri alınamaz."}},
    NamedText{"deletionTakenDownNote",
              {"Kavru has taken it down, so it can't be handed over. It can only be deleted.",
               "Kavru onu kapattı, bu yüzden devredilemez. Yalnızca silinebilir."}},
    NamedText{"deletionAloneNote",
              {"Nobody else is in it, so it can only be deleted.", "İçinde başka kimse yok, yalnızca silinebilir."}},
    NamedText{"deletionHandOver", {"Hand over", "Devret"}},
    NamedText{"deletionDeleteServer", {"Delete server", "Sunucuyu sil"}},
    NamedText{"deletionDeleteServerBody",
              {"This removes the server for everyone and cannot be undone.",
               "Bu işlem sunucuyu herkes için kaldırır ve geri alınamaz."}},
    NamedText{"deletionTransfer", {"Transfer", "Devret"}},
    NamedText{"deletionTransferTitle", {"Transfer ownership", "Sahipliği devret"}},
    NamedText{"deletionChooseOwner", {"Choose who becomes the owner.", "Yeni sahibi seç."}},
    NamedText{"storageTitle", texts::kStorage},
    NamedText{"storageReadFailed", {"Couldn't read this device's media.", "Bu cihazdaki medya okunamadı."}},
    NamedText{"storageTryAgain", {"Try again", "Tekrar dene"}},
    NamedText{"storageEmpty", {"No downloaded media yet", "Henüz indirilmiş medya yok"}},
    NamedText{"storageFreeUp", {"Free up space", "Yer aç"}},
    NamedText{"storageOnlyCopyQuestion", {"Delete the only copy?", "Tek kopya silinsin mi?"}},
    NamedText{"storageDelete", {"Delete", "Sil"}},
    NamedText{"storageKeep", {"Keep", "Sakla"}},
    NamedText{"notYet", {"This part of the settings is not ready yet.", "Ayarların bu bölümü henüz hazır değil."}},
};

}  // namespace kavru::settings
