/*
 * Holds the wording of the calls area as pairs of English and Turkish. The named constants are for
 * C++ code, which picks the side that fits the current language, as the share box does for its
 * titles, buttons and refusals. The array at the end gives texts string keys for pages, and it is
 * put into a TextMap and registered as the CallsTexts singleton. A few constants feed both ways,
 * so those words are written once.
 */
#pragma once

// The call screens' texts in both languages, as views read them
// ("CallsTexts"), and the pairs the rules word with values.

#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::calls {

// English stands first and Turkish second in every pair. The constants are constexpr because the
// array below is itself a constant built partly from them, and they must stay above it.
inline constexpr TextPair kCallingTitle{"Calling…", "Aranıyor…"};
// The same word without the ellipsis, kept apart from the title because the ellipsis is part of
// the text and is not added by a caller.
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

// The share box's title while nothing is shared. Once a share runs the next pair takes over, and
// that one also serves sharePillLine when the source has no usable name.
inline constexpr TextPair kShareYourScreen{"Share your screen", "Ekranını paylaş"};
inline constexpr TextPair kSharingYourScreen{"Sharing your screen", "Ekranını paylaşıyorsun"};
// The share box's second button: Cancel before a share runs, Stop while one does.
inline constexpr TextPair kShareCancel{"Cancel", "İptal"};
inline constexpr TextPair kShareStop{"Stop", "Durdur"};
// The first button goes through these four: Go Live, then Starting while the start is pending;
// with a share running, Change screen, then Switching while a change is pending.
inline constexpr TextPair kShareGoLive{"Go Live", "Yayına geç"};
inline constexpr TextPair kShareStarting{"Starting…", "Başlatılıyor…"};
inline constexpr TextPair kShareChangeScreen{"Change screen", "Ekranı değiştir"};
inline constexpr TextPair kShareSwitching{"Switching…", "Değiştiriliyor…"};
// Also the answer of shareBoxRefusalText for a missing recording permission, so its words have to
// fit any failure to start.
inline constexpr TextPair kShareStartFailed{"Couldn't start sharing. Try again.",
                                            "Paylaşım başlatılamadı. Tekrar dene."};
inline constexpr TextPair kShareSwitchFailed{"Couldn't switch screen. Try again.",
                                             "Ekran değiştirilemedi. Tekrar dene."};
inline constexpr TextPair kShareQualityFailed{"Couldn't change quality. Try again.",
                                              "Kalite değiştirilemedi. Tekrar dene."};
// The short form is for the bar; shareRefusalLine gives the longer sentence below to the other
// homes.
inline constexpr TextPair kShareAllowCapture{"Allow screen capture", "Ekran kaydına izin ver"};
inline constexpr TextPair kShareNeedsRecording{"Kavru needs screen recording permission to share",
                                               "Paylaşmak için Kavru'nun ekran kaydı izni gerekiyor"};
inline constexpr TextPair kYouAreSharing{"You are sharing", "Paylaşıyorsun"};
// The leading space lets a name be joined directly in front in either language: "Ada" gives "Ada
// is sharing their screen". Trimming it would run the words together.
inline constexpr TextPair kIsSharingTheirScreen{" is sharing their screen", " ekranını paylaşıyor"};
inline constexpr TextPair kStopWatching{"Stop watching", "İzlemeyi bırak"};
inline constexpr TextPair kRelease{"Release", "Bırak"};
inline constexpr TextPair kOwnShareStageLabel{"You are sharing your screen. Stop sharing.",
                                              "Ekranını paylaşıyorsun. Paylaşımı durdur."};
// Begins with a full stop to close whatever is put before it, as in "Ada. Shared screen, view full
// screen." The two pairs below that open with a space or a stop are continuations of the same
// sort.
inline constexpr TextPair kSharedScreenViewFull{". Shared screen, view full screen.",
                                                ". Paylaşılan ekran, tam ekran görüntüle."};
inline constexpr TextPair kFocusedRelease{" focused. Release.", " odakta. Bırak."};
inline constexpr TextPair kSharedScreenExitFull{". Shared screen, exit full screen.",
                                                ". Paylaşılan ekran, tam ekrandan çık."};

// The keys are what pages look texts up by, so renaming one means changing its readers too. The
// array's size is worked out from its entries, so a new text needs no count changed. Some entries
// repeat words that a constant above also holds, such as "cancel" and "sharingScreen", and a new
// wording has to be made in both places. The three quality keys are the names from
// shareQualityName with "quality" put in front and the next letter raised.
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
    NamedText{"quality", {"Quality", "Kalite"}},
    NamedText{"qualityClear", {"Clear", "Net"}},
    NamedText{"qualitySmooth", {"Smooth", "Akıcı"}},
    NamedText{"qualityClearAndSmooth", {"Clear and smooth", "Net ve akıcı"}},
    NamedText{"selected", {"Selected", "Seçili"}},
    NamedText{"settings", {"Settings", "Ayarlar"}},
    NamedText{"stop", kShareStop},
    NamedText{"fullScreen", {"Full screen", "Tam ekran"}},
    NamedText{"exitFullScreen", {"Exit full screen", "Tam ekrandan çık"}},
    NamedText{"leave", {"Leave", "Ayrıl"}},
    NamedText{"muteShareSound", {"Mute share sound", "Paylaşım sesini kapat"}},
    NamedText{"unmuteShareSound", {"Unmute share sound", "Paylaşım sesini aç"}},
};

}  // namespace kavru::calls
