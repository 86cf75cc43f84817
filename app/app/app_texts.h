#pragma once

// The texts of the program's own frame: the start-up failure, the update
// page and the update card, and the notice of the noise suppression's
// fall-back. Views read the fixed ones as "AppTexts"; those
// that carry a value come from their facade.

#include "shared/theme/text_map.h"

#include <array>

namespace kavru {

namespace texts {
inline constexpr TextPair startupFailedTitle{"Kavru couldn't start", "Kavru başlatılamadı"};
inline constexpr TextPair startupFailedStep{"Step: ", "Adım: "};
inline constexpr TextPair quit{"Quit", "Çık"};

inline constexpr TextPair updateReadyTitle{"Update ready", "Güncelleme hazır"};
// "Kavru " + version + …
inline constexpr TextPair updateReadyBody{" is downloaded. Kavru restarts to install it.",
                                          " indirildi. Yüklemek için Kavru yeniden başlar."};
inline constexpr TextPair updateFailedTitle{"Update failed", "Güncelleme yüklenemedi"};
inline constexpr TextPair updateFailedBody{" couldn't be installed. Download it from the address below.",
                                           " yüklenemedi. Aşağıdaki adresten indir."};
inline constexpr TextPair getFromSource{"Get the newest Kavru from where you got this one.",
                                        "Kavru'nun en yeni sürümünü bu sürümü aldığın yerden indir."};
inline constexpr TextPair updatePageBody{
    "This version of Kavru is no longer supported. Version %1 or newer is needed to keep using it.",
    "Kavru'nun bu sürümü artık desteklenmiyor. Kullanmaya devam etmek için %1 veya daha yeni bir sürüm gerekiyor."};
inline constexpr TextPair updateFailedLine{"Kavru couldn't update itself. Get the new version from the address below.",
                                           "Kavru kendini güncelleyemedi. Yeni sürümü aşağıdaki adresten indir."};
}  // namespace texts

inline constexpr std::array kAppTexts{
    NamedText{"later", {"Later", "Daha sonra"}},
    NamedText{"installAndRestart", {"Install and restart", "Yükle ve yeniden başlat"}},
    NamedText{"updating", {"Updating…", "Güncelleniyor…"}},
    NamedText{"close", {"Close", "Kapat"}},
    NamedText{"updatePageTitle", {"Update Kavru", "Kavru'yu güncelle"}},
    NamedText{"getNewVersion", {"Get the new version", "Yeni sürümü indir"}},
    NamedText{"noiseFallback",
              {"High noise suppression couldn't keep up, so this call is using Medium.",
               "Yüksek gürültü bastırma yetişemedi, bu yüzden bu arama Orta seviyede sürüyor."}},
};

}  // namespace kavru
