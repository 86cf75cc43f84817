#pragma once

// The texts of the voice and video page and of its shortcut controls
// ("VoiceVideoTexts"), and the pairs its facades word values with.

#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::settings {

namespace vvtexts {
inline constexpr TextPair kMouseBack{"Mouse back button", "Farenin geri tuşu"};
inline constexpr TextPair kMouseForward{"Mouse forward button", "Farenin ileri tuşu"};
inline constexpr TextPair kSpace{"Space", "Boşluk"};
inline constexpr TextPair kKeyPrefix{"Key ", "Tuş "};
inline constexpr TextPair kLeftPrefix{"Left ", "Sol "};
inline constexpr TextPair kRightPrefix{"Right ", "Sağ "};
inline constexpr TextPair kTypesCharacter{"Press it with Ctrl or Super", "Ctrl ya da Super ile birlikte bas"};
inline constexpr TextPair kModifierAlone{"Press it with another key", "Başka bir tuşla birlikte bas"};
inline constexpr TextPair kTakenPushToTalk{"Already used for Push to talk", "Bu kısayol Bas-konuş için kullanılıyor"};
inline constexpr TextPair kTakenMute{"Already used for Mute", "Bu kısayol sessize alma için kullanılıyor"};
inline constexpr TextPair kTakenDeafen{"Already used for Deafen", "Bu kısayol sağırlaştırma için kullanılıyor"};
inline constexpr TextPair kTakenCommandMenu{"Already used for the command menu",
                                            "Bu kısayol komut menüsü için kullanılıyor"};
inline constexpr TextPair kTakenDestinations{
    "Already used to go to Chats, Friends, Servers and Settings",
    "Bu kısayol Sohbetler, Arkadaşlar, Sunucular ve Ayarlar'a gitmek için kullanılıyor"};
inline constexpr TextPair kMicrophone{"Microphone", "Mikrofon"};
inline constexpr TextPair kSpeaker{"Speaker", "Hoparlör"};
inline constexpr TextPair kCamera{"Camera", "Kamera"};
inline constexpr TextPair kNoCameras{"No cameras found.", "Kamera bulunamadı."};
inline constexpr TextPair kCameraFailed{"Couldn't turn the camera on. Try again.", "Kamera açılamadı. Tekrar dene."};
inline constexpr TextPair kCameraDenied{"Kavru needs your camera to turn it on",
                                        "Kamerayı açmak için Kavru'nun kameraya erişmesi gerekiyor"};
inline constexpr TextPair kNoMicrophones{"No microphones found.", "Mikrofon bulunamadı."};
inline constexpr TextPair kNoSpeakers{"No speakers or headphones found.", "Hoparlör ya da kulaklık bulunamadı."};
inline constexpr TextPair kSystemDefault{"System default", "Sistem varsayılanı"};
inline constexpr TextPair kMonitoringRefused{
    "Shortcuts work only while Kavru is focused: this desktop session doesn't let apps watch keys elsewhere.",
    "Kısayollar yalnızca Kavru odaktayken çalışır: bu masaüstü oturumu uygulamaların başka yerlerdeki tuşları "
    "izlemesine izin vermiyor."};
inline constexpr TextPair kMonitoringReopen{
    "Quit and reopen Kavru so shortcuts work while another app is focused.",
    "Kısayolların başka bir uygulama odaktayken de çalışması için Kavru'dan çıkıp yeniden aç."};
}  // namespace vvtexts

inline constexpr std::array kVoiceVideoTexts{
    NamedText{"title", {"Voice & Video", "Ses ve Görüntü"}},
    NamedText{"voice", {"Voice", "Ses"}},
    NamedText{"video", {"Video", "Görüntü"}},
    NamedText{"microphone", vvtexts::kMicrophone},
    NamedText{"noMicrophones", vvtexts::kNoMicrophones},
    NamedText{"systemDefault", vvtexts::kSystemDefault},
    NamedText{"microphoneWarning",
              {"That microphone didn't start, so this call stayed on the one it had.",
               "Bu mikrofon başlatılamadı, bu yüzden arama önceki mikrofonla devam etti."}},
    NamedText{"output", {"Output", "Ses çıkışı"}},
    NamedText{"speaker", vvtexts::kSpeaker},
    NamedText{"noSpeakers", vvtexts::kNoSpeakers},
    NamedText{"testMicrophone", {"Test microphone", "Mikrofonu dene"}},
    NamedText{"stopTest", {"Stop test", "Denemeyi durdur"}},
    NamedText{"testHint",
              {"You will hear yourself. Use headphones, or speakers will echo.",
               "Kendi sesini duyacaksın. Kulaklık tak, yoksa hoparlörler yankı yapar."}},
    NamedText{"testBlocked",
              {"You're in a call or voice channel. The level above follows its microphone.",
               "Bir aramadasın ya da sesli kanaldasın. Yukarıdaki seviye onun mikrofonunu izler."}},
    NamedText{"testFailed", {"The test couldn't start with this microphone.", "Deneme bu mikrofonla başlayamadı."}},
    NamedText{"outputVolume", {"Output volume", "Çıkış ses düzeyi"}},
    NamedText{"resetVolume", {"Reset to 100%", "%100'e sıfırla"}},
    NamedText{"volumeHelp",
              {"How loud every voice in calls and voice channels plays on this computer. To turn one person up or "
               "down, open their card.",
               "Aramalarda ve ses kanallarında her sesin bu bilgisayarda ne kadar yüksek çaldığı. Tek bir kişinin "
               "sesini açıp kısmak için onun kartını aç."}},
    NamedText{"footnote",
              {"Your choices are saved on this computer and used in calls and voice channels alike. Plugged in or "
               "unplugged a device? Open this page again to see the change.",
               "Seçimlerin bu bilgisayarda saklanır; hem aramalarda hem ses kanallarında kullanılır. Bir cihaz "
               "taktın ya da çıkardın mı? Değişikliği görmek için bu sayfayı yeniden aç."}},
    NamedText{"change", {"Change", "Değiştir"}},
    NamedText{"cancel", {"Cancel", "İptal"}},
    NamedText{"inputMode", {"Input mode", "Giriş modu"}},
    NamedText{"openMic", {"Open mic", "Açık mikrofon"}},
    NamedText{"pushToTalk", {"Push to talk", "Bas-konuş"}},
    NamedText{"pushToTalkLine",
              {"Your microphone sends only while you hold the shortcut.",
               "Mikrofonun yalnızca kısayolu basılı tuttuğun sürece ses gönderir."}},
    NamedText{
        "openMicLine",
        {"Your microphone sends whenever it isn't muted.", "Mikrofonun, sessize alınmadığı sürece ses gönderir."}},
    NamedText{"shortcut", {"Shortcut", "Kısayol"}},
    NamedText{"pushToTalkPrompt",
              {"Press a key, a key combination or a mouse side button. Esc cancels.",
               "Bir tuşa, tuş birleşimine ya da farenin yan tuşuna bas. Esc iptal eder."}},
    NamedText{"muteShortcut", {"Mute shortcut", "Sessize alma kısayolu"}},
    NamedText{"deafenShortcut", {"Deafen shortcut", "Sağırlaştırma kısayolu"}},
    NamedText{"togglePrompt",
              {"Press a key combination, an F-key or a mouse side button. Esc cancels.",
               "Bir tuş birleşimine, bir F tuşuna ya da farenin yan tuşuna bas. Esc iptal eder."}},
    NamedText{"resetToDefault", {"Reset to default", "Varsayılana dön"}},
    NamedText{"worksElsewhere", {"Also works in other apps", "Başka uygulamalarda da çalışır"}},
    NamedText{"onlyFocused", {"Only while Kavru is focused", "Yalnızca Kavru odaktayken"}},
    NamedText{"monitoringRefused", vvtexts::kMonitoringRefused},
    NamedText{"monitoringReopen", vvtexts::kMonitoringReopen},
    NamedText{"camera", vvtexts::kCamera},
    NamedText{"noCameras", vvtexts::kNoCameras},
    NamedText{"testVideo", {"Test video", "Görüntüyü test et"}},
    NamedText{"openSettings", {"Open settings", "Ayarları aç"}},
    NamedText{"cameraOn", {"Your camera is on", "Kameran açık"}},
    NamedText{"stop", {"Stop", "Durdur"}},
};

}  // namespace kavru::settings
