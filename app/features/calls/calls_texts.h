#pragma once

// The call screens' texts in both languages, as views read them
// ("CallsTexts"), and the pairs the rules word with values.

#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::calls {

inline constexpr TextPair kCallingTitle{"Calling…", "Aranıyor…"};
inline constexpr TextPair kCallingName{"Calling", "Aranıyor"};
inline constexpr TextPair kConnectingLine{"Connecting…", "Bağlanıyor…"};
inline constexpr TextPair kInCallLine{"In call", "Görüşmede"};
inline constexpr TextPair kCouldNotConnect{"Couldn't connect", "Bağlanılamadı"};
inline constexpr TextPair kCallDeclined{"Call declined", "Arama reddedildi"};
inline constexpr TextPair kCallBusy{"Busy", "Meşgul"};
inline constexpr TextPair kNoAnswer{"No answer", "Yanıt yok"};
inline constexpr TextPair kNetworkLostFallback{"Call dropped: network lost", "Arama kesildi: ağ bağlantısı koptu"};
inline constexpr TextPair kUnreachableFallback{"Can't reach them right now.", "Şu anda kendisine ulaşılamıyor."};
inline constexpr TextPair kRefusedFallback{"Couldn't place the call just now. Try again.",
                                           "Arama şu anda yapılamadı. Tekrar dene."};
inline constexpr TextPair kPeerNeverJoined{"Couldn't connect — they never joined the call.",
                                           "Bağlanılamadı — karşı taraf aramaya hiç katılmadı."};
inline constexpr TextPair kCameraFailed{"Couldn't turn the camera on. Try again.", "Kamera açılamadı. Tekrar dene."};
inline constexpr TextPair kCameraDenied{"Kavru needs your camera to turn it on",
                                        "Kamerayı açmak için Kavru'nun kameraya erişmesi gerekiyor"};

inline constexpr std::array kCallsTexts{
    NamedText{"decline", {"Decline", "Reddet"}},
    NamedText{"accept", {"Accept", "Kabul et"}},
    NamedText{"calling", kCallingTitle},
    NamedText{"cancel", {"Cancel", "İptal"}},
    NamedText{"connecting", kConnectingLine},
    NamedText{"inCall", kInCallLine},
    NamedText{"mute", {"Mute", "Sessize al"}},
    NamedText{"unmute", {"Unmute", "Sesi aç"}},
    NamedText{"cameraOn", {"Turn camera on", "Kamerayı aç"}},
    NamedText{"cameraOff", {"Turn camera off", "Kamerayı kapat"}},
    NamedText{"shareScreen", {"Share screen", "Ekranı paylaş"}},
    NamedText{"sharingScreen", {"Sharing your screen", "Ekranını paylaşıyorsun"}},
    NamedText{"hangUp", {"Hang up", "Aramayı bitir"}},
    NamedText{"minimize", {"Minimize call", "Aramayı küçült"}},
    NamedText{"returnsToCall", {"Returns to the call", "Aramaya döner"}},
    NamedText{"you", {"You", "Sen"}},
};

}  // namespace kavru::calls
