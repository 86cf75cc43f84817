#pragma once

// The voice channels' texts in both languages.

#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::voice {

// The refusal of a join on a device that cannot encrypt media frames.
inline constexpr TextPair kVoiceNoFrameEncryption{"This device can't encrypt voice. Update Kavru to join.",
                                                  "Bu cihaz sesi şifreleyemiyor. Katılmak için Kavru'yu güncelle."};

// Moderator orders: "%1" is the moderator's name, "%2" the channel's.
inline constexpr TextPair kVoiceDisconnected{"Disconnected by a moderator",
                                             "Bağlantın bir moderatör tarafından kesildi"};
inline constexpr TextPair kVoiceDisconnectedBy{"Disconnected by %1", "Bağlantın %1 tarafından kesildi"};
inline constexpr TextPair kVoiceMoved{"Moved to another channel by a moderator",
                                      "Bir moderatör seni başka bir kanala taşıdı"};
inline constexpr TextPair kVoiceMovedBy{"Moved to another channel by %1", "%1 seni başka bir kanala taşıdı"};
inline constexpr TextPair kVoiceMovedTo{"Moved to #%2 by a moderator", "Bir moderatör seni #%2 kanalına taşıdı"};
inline constexpr TextPair kVoiceMovedToBy{"Moved to #%2 by %1", "%1 seni #%2 kanalına taşıdı"};

// Who shares a screen: "%1" is a name or a count.
inline constexpr TextPair kVoiceOneSharing{"%1 is sharing", "%1 paylaşıyor"};
inline constexpr TextPair kVoiceManySharing{"%1 people are sharing", "%1 kişi paylaşıyor"};

// The voice room: "%1" is how many people are in it, "%2" the seats.
inline constexpr TextPair kRoomSection{"In this room — %1 of %2", "Bu odada — %1/%2"};
inline constexpr TextPair kRoomJoin{"Join", "Katıl"};
inline constexpr TextPair kRoomRejoin{"Rejoin", "Yeniden katıl"};
inline constexpr TextPair kRoomChannelDeleted{"This channel was deleted", "Bu kanal silindi"};
inline constexpr TextPair kRoomReconnecting{"Reconnecting…", "Yeniden bağlanılıyor…"};
inline constexpr TextPair kRoomConnectionLost{"Connection lost — click to rejoin",
                                              "Bağlantı koptu — yeniden katılmak için tıkla"};
inline constexpr TextPair kRoomConnecting{"Connecting… securing audio", "Bağlanıyor… ses şifreleniyor"};
inline constexpr TextPair kRoomEncrypted{"Voice channel · encrypted", "Ses kanalı · şifreli"};
// "%1" is how many people are in the channel.
inline constexpr TextPair kRoomCount{"%1 in channel", "Kanalda %1 kişi"};
inline constexpr TextPair kRoomPreviousPage{"Previous page", "Önceki sayfa"};
inline constexpr TextPair kRoomNextPage{"Next page", "Sonraki sayfa"};

// Why a join was refused.
inline constexpr TextPair kRefusedOnCall{"Finish your call to join", "Katılmak için aramanı bitir"};
inline constexpr TextPair kRefusedFull{"Full", "Dolu"};
inline constexpr TextPair kRefusedGone{"This channel is no longer here", "Bu kanal artık yok"};
inline constexpr TextPair kRefusedFailed{"Could not connect — try again", "Bağlanılamadı — tekrar dene"};

// A tile: the own label, and the parts of what it says to a screen reader.
inline constexpr TextPair kTileYouSuffix{" (you)", " (sen)"};
inline constexpr TextPair kTileYouChip{"(you)", "(sen)"};
inline constexpr TextPair kTileBot{"BOT", "BOT"};
inline constexpr TextPair kTileYou{"you", "sen"};
inline constexpr TextPair kTileSharingOwn{"sharing your screen", "ekranını paylaşıyorsun"};
inline constexpr TextPair kTileSharing{"sharing their screen", "ekranını paylaşıyor"};
inline constexpr TextPair kTileCameraOn{"camera on", "kamera açık"};
inline constexpr TextPair kTileCameraOff{"camera off", "kamera kapalı"};
inline constexpr TextPair kTileDeafened{"deafened", "sağırlaştırılmış"};
inline constexpr TextPair kTileMuted{"muted", "sessizde"};
inline constexpr TextPair kTileServerMuted{"muted by a moderator", "bir moderatör tarafından susturuldu"};
inline constexpr TextPair kTileMutedForMe{"muted for you", "senin için sessize alındı"};
inline constexpr TextPair kTileSpeaking{"speaking", "konuşuyor"};
inline constexpr TextPair kTileFocused{"focused", "odakta"};

// The room's control row.
inline constexpr TextPair kRowMute{"Mute", "Sessize al"};
inline constexpr TextPair kRowUnmute{"Unmute", "Sesi aç"};
inline constexpr TextPair kRowServerMuted{"Muted by a moderator", "Moderatör susturdu"};
inline constexpr TextPair kRowDeafen{"Deafen", "Sağırlaştır"};
inline constexpr TextPair kRowUndeafen{"Undeafen", "Sağırlaştırmayı kaldır"};
inline constexpr TextPair kRowCamera{"Camera", "Kamera"};
inline constexpr TextPair kRowCameraOn{"Turn on camera", "Kamerayı aç"};
inline constexpr TextPair kRowCameraOff{"Turn off camera", "Kamerayı kapat"};
inline constexpr TextPair kRowLeave{"Leave", "Ayrıl"};
inline constexpr TextPair kRowLeaveChannel{"Leave voice channel", "Ses kanalından ayrıl"};
inline constexpr TextPair kRowMore{"More", "Diğer"};

// The voice bar: "%1" is the shared screen's name, "%2" its height, "%3"
// its frame rate.
inline constexpr TextPair kBarSharingYourScreen{"Sharing your screen", "Ekranını paylaşıyorsun"};
inline constexpr TextPair kBarSharingSource{"Sharing %1 · %2p · %3 fps", "%1 paylaşılıyor · %2p · %3 fps"};
inline constexpr TextPair kBarShareStartFailed{"Couldn't start sharing. Try again.",
                                               "Paylaşım başlatılamadı. Tekrar dene."};
inline constexpr TextPair kBarAllowScreenCapture{"Allow screen capture", "Ekran kaydına izin ver"};
inline constexpr TextPair kBarCameraOn{"Camera on", "Kamera açık"};
inline constexpr TextPair kBarConnected{"Voice connected", "Ses bağlı"};

// The texts the voice views bind to ("VoiceTexts").
inline constexpr std::array kVoiceViewTexts{
    NamedText{"youChip", kTileYouChip},
    NamedText{"camera", kRowCamera},
    NamedText{"leave", kRowLeave},
    NamedText{"leaveChannel", kRowLeaveChannel},
    NamedText{"more", kRowMore},
    NamedText{"serverMuted", kRowServerMuted},
    NamedText{"previousPage", kRoomPreviousPage},
    NamedText{"nextPage", kRoomNextPage},
    NamedText{"connecting", kRoomConnecting},
    NamedText{"encrypted", kRoomEncrypted},
    NamedText{"markDeafened", kTileDeafened},
    NamedText{"markMuted", kTileMuted},
    NamedText{"markServerMuted", kTileServerMuted},
    NamedText{"markMutedForMe", kTileMutedForMe},
    NamedText{"markCameraOn", kTileCameraOn},
};

}  // namespace kavru::voice
