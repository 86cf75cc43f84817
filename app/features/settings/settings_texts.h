#pragma once

// The settings area's texts in both languages, as views read them
// ("SettingsTexts"), and the pairs the facades word their values with.

#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::settings {

namespace texts {
inline constexpr TextPair kTitle{"Settings", "Ayarlar"};
inline constexpr TextPair kGroupAccount{"Account", "Hesap"};
inline constexpr TextPair kGroupApp{"App", "Uygulama"};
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
inline constexpr TextPair kStorage{"Storage", "Depolama"};
inline constexpr TextPair kAbout{"About", "Hakkında"};

inline constexpr TextPair kThemeSystem{"System", "Sistem"};
inline constexpr TextPair kThemeLight{"Light", "Açık"};
inline constexpr TextPair kThemeDark{"Dark", "Koyu"};
inline constexpr TextPair kThemeSystemNote{"Match your device's light or dark setting",
                                           "Cihazının açık veya koyu tema ayarına uy"};
inline constexpr TextPair kThemeLightNote{"Always use the light theme", "Her zaman açık temayı kullan"};
inline constexpr TextPair kThemeDarkNote{"Always use the dark theme", "Her zaman koyu temayı kullan"};

inline constexpr TextPair kNever{"Never", "Asla"};
inline constexpr TextPair kWifiOnly{"Wi-Fi only", "Yalnızca Wi-Fi"};
inline constexpr TextPair kAlways{"Always", "Her zaman"};
inline constexpr TextPair kNeverNote{"Only download originals when you click them",
                                     "Orijinalleri yalnızca tıkladığında indir"};
inline constexpr TextPair kWifiOnlyNote{"Download on Wi-Fi, click to download on cellular",
                                        "Wi-Fi'da indir, mobil veride indirmek için tıkla"};
inline constexpr TextPair kAlwaysNote{"Download on any network", "Her ağda indir"};

inline constexpr TextPair kLanguageSystem{"System default", "Sistem varsayılanı"};
// The value beside "Language" in the list: shorter than the page's row.
inline constexpr TextPair kLanguageSystemValue{"System", "Sistem"};
inline constexpr TextPair kEnglish{"English", "English"};
inline constexpr TextPair kTurkish{"Türkçe", "Türkçe"};
}  // namespace texts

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
    NamedText{"notYet", {"This part of the settings is not ready yet.", "Ayarların bu bölümü henüz hazır değil."}},
};

}  // namespace kavru::settings
