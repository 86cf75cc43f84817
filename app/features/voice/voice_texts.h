/*
 * Holds the voice feature's wording as compile-time pairs, English first and Turkish second.
 * Numbered markers such as %1 stay in the text for the caller to fill, and a marker means the same
 * in both languages even where the word order differs. The array at the end gives some pairs the
 * names that views look them up by, so a name there and its use in a view have to change together.
 * The literals hold non-ASCII letters and signs, so the file must stay in the encoding the
 * compiler reads it in.
 */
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
// For a move whose moderator is not known by name: kVoiceMovedBy with an empty %1 would leave its
// Turkish sentence without a subject.
inline constexpr TextPair kVoiceMoved{"Moved to another channel by a moderator",
                                      "Bir moderatör seni başka bir kanala taşıdı"};
inline constexpr TextPair kVoiceMovedBy{"Moved to another channel by %1", "%1 seni başka bir kanala taşıdı"};
// %1 is absent here, yet the channel keeps the number 2 it has in kVoiceMovedToBy. QString::arg
// fills the lowest marker left, so a caller using it passes the channel alone.
inline constexpr TextPair kVoiceMovedTo{"Moved to #%2 by a moderator", "Bir moderatör seni #%2 kanalına taşıdı"};
// The markers come in opposite order in the two languages, so they are filled by number and not by
// position. With %1 = Mod and %2 = lobby the texts read "Moved to #lobby by Mod" and "Mod seni
// #lobby kanalına taşıdı".
inline constexpr TextPair kVoiceMovedToBy{"Moved to #%2 by %1", "%1 seni #%2 kanalına taşıdı"};

// Who shares a screen: "%1" is a name or a count.
inline constexpr TextPair kVoiceOneSharing{"%1 is sharing", "%1 paylaşıyor"};
// For two or more, as the English noun and verb are plural; a single sharer takes kVoiceOneSharing
// with the name. A count of 3 gives "3 people are sharing" and "3 kişi paylaşıyor", where the
// Turkish noun stays singular after a number.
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
// The chip stands alone, so it lacks the leading space that lets kTileYouSuffix be appended
// straight to a name: "Mod" and " (you)" make "Mod (you)".
inline constexpr TextPair kTileYouChip{"(you)", "(sen)"};
inline constexpr TextPair kTileBot{"BOT", "BOT"};
inline constexpr TextPair kTileYou{"you", "sen"};
// The own tile and another person's need separate texts, since both languages change the person:
// "your" against "their", "paylaşıyorsun" against "paylaşıyor".
inline constexpr TextPair kTileSharingOwn{"sharing your screen", "ekranını paylaşıyorsun"};
inline constexpr TextPair kTileSharing{"sharing their screen", "ekranını paylaşıyor"};
inline constexpr TextPair kTileCameraOn{"camera on", "kamera açık"};
inline constexpr TextPair kTileCameraOff{"camera off", "kamera kapalı"};
inline constexpr TextPair kTileDeafened{"deafened", "sağırlaştırılmış"};
inline constexpr TextPair kTileMuted{"muted", "sessizde"};
// Three kinds of silence have their own words: muted, muted by a moderator, and muted for this
// listener. Swapping them would misstate who did the muting.
inline constexpr TextPair kTileServerMuted{"muted by a moderator", "bir moderatör tarafından susturuldu"};
inline constexpr TextPair kTileMutedForMe{"muted for you", "senin için sessize alındı"};
inline constexpr TextPair kTileSpeaking{"speaking", "konuşuyor"};
inline constexpr TextPair kTileFocused{"focused", "odakta"};

// The room's control row.
inline constexpr TextPair kRowMute{"Mute", "Sessize al"};
// Worded as the action a press takes, not as the present state, so it fits a microphone that is
// muted, for which the tile part is "muted".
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
// The "p" and "fps" are part of the text, so %2 and %3 take bare numbers. "Screen 1", 1080 and 30
// give "Sharing Screen 1 · 1080p · 30 fps", and in Turkish "Screen 1 paylaşılıyor · 1080p · 30
// fps".
inline constexpr TextPair kBarSharingSource{"Sharing %1 · %2p · %3 fps", "%1 paylaşılıyor · %2p · %3 fps"};
inline constexpr TextPair kBarShareStartFailed{"Couldn't start sharing. Try again.",
                                               "Paylaşım başlatılamadı. Tekrar dene."};
inline constexpr TextPair kBarAllowScreenCapture{"Allow screen capture", "Ekran kaydına izin ver"};
// A state, unlike kRowCameraOn, which is the order to turn the camera on; the similar names are
// easy to mix up.
inline constexpr TextPair kBarCameraOn{"Camera on", "Kamera açık"};
inline constexpr TextPair kBarConnected{"Voice connected", "Ses bağlı"};

inline constexpr TextPair kBarVoiceChannel{"Voice channel", "Ses kanalı"};
inline constexpr TextPair kBarShare{"Share screen", "Ekranı paylaş"};
inline constexpr TextPair kBarStopShare{"Stop sharing", "Paylaşımı durdur"};
inline constexpr TextPair kBarRejoinHint{"Rejoins the voice channel", "Ses kanalına yeniden katılır"};
inline constexpr TextPair kBarOpenHint{"Opens the voice channel", "Ses kanalını açar"};

// The rail's return mark: "%1" is the channel's name (with its server's
// after ", " when known).
inline constexpr TextPair kMarkLive{"LIVE", "CANLI"};
inline constexpr TextPair kMarkSharingDot{"sharing", "paylaşıyor"};
// The name and its server's go into the one marker together: "Lobby, Team" gives "Voice channel
// Lobby, Team — this channel was deleted".
inline constexpr TextPair kMarkClosed{"Voice channel %1 — this channel was deleted",
                                      "Ses kanalı %1 — bu kanal silindi"};
inline constexpr TextPair kMarkLost{"Voice channel %1 — connection lost, click to rejoin",
                                    "Ses kanalı %1 — bağlantı koptu, yeniden katılmak için tıkla"};
// In Turkish the name follows a colon, so it needs no case ending, which would vary with the
// name's last sounds. Keep that form when editing the texts below it.
inline constexpr TextPair kMarkSharing{"In voice channel %1, sharing your screen — go to channel",
                                       "Ses kanalındasın: %1, ekranını paylaşıyorsun — kanala git"};
inline constexpr TextPair kMarkLiveOthers{"In voice channel %1, someone is sharing — go to channel",
                                          "Ses kanalındasın: %1, biri paylaşıyor — kanala git"};
inline constexpr TextPair kMarkIn{"In voice channel %1 — go to channel", "Ses kanalındasın: %1 — kanala git"};

// The audio device menu.
inline constexpr TextPair kDevicesTitle{"Audio devices", "Ses cihazları"};
inline constexpr TextPair kDevicesInput{"Input", "Giriş"};
inline constexpr TextPair kDevicesOutput{"Output", "Çıkış"};
inline constexpr TextPair kDevicesSystemDefault{"System default", "Sistem varsayılanı"};
inline constexpr TextPair kDevicesMicrophone{"Microphone", "Mikrofon"};
inline constexpr TextPair kDevicesSpeaker{"Speaker", "Hoparlör"};
inline constexpr TextPair kDevicesSettings{"Voice & Video settings…", "Ses ve Görüntü ayarları…"};
// "%1" is the device's label.
inline constexpr TextPair kDevicesOutputFailed{"Couldn't switch to %1. Still using the previous output.",
                                               "%1 cihazına geçilemedi. Önceki ses çıkışı kullanılmaya devam ediyor."};
// Says that the earlier microphone is still in use, so it is true only after a failed switch that
// left that device running. "cihazına" carries the case ending, so the label goes in unchanged.
inline constexpr TextPair kDevicesInputFailed{"Couldn't switch to %1. Still using the previous microphone.",
                                              "%1 cihazına geçilemedi. Önceki mikrofon kullanılmaya devam ediyor."};
inline constexpr TextPair kNoiseCouldNotStart{"Noise suppression couldn't start.", "Gürültü bastırma başlatılamadı."};
// The level names in these sentences are written out, not taken from kNoiseMedium and kNoiseHigh,
// so renaming a level means changing each sentence that mentions it, in both languages.
inline constexpr TextPair kNoiseHighStaysMedium{
    "High noise suppression couldn't start. This call stays on Medium.",
    "Yüksek gürültü bastırma başlatılamadı. Bu arama Orta seviyede devam ediyor."};

// The noise-suppression control.
inline constexpr TextPair kNoiseTitle{"Noise suppression", "Gürültü bastırma"};
inline constexpr TextPair kNoiseOff{"Off", "Kapalı"};
inline constexpr TextPair kNoiseMedium{"Medium", "Orta"};
inline constexpr TextPair kNoiseHigh{"High", "Yüksek"};
inline constexpr TextPair kNoiseOffLine{"Your microphone's usual cleaning only.",
                                        "Yalnızca mikrofonunun olağan temizliği."};
inline constexpr TextPair kNoiseMediumLine{"Filters steady noise like fans and typing.",
                                           "Vantilatör ve klavye gibi sürekli gürültüleri süzer."};
// "Also" builds on the Medium line, so a change to what that line claims changes the meaning of
// this one.
inline constexpr TextPair kNoiseHighLine{"Also filters voices and street noise behind you. Uses more battery.",
                                         "Arkandaki konuşmaları ve sokak gürültüsünü de süzer. Daha çok pil kullanır."};
inline constexpr TextPair kNoiseUnavailable{"Noise suppression isn't available on this device.",
                                            "Gürültü bastırma bu cihazda kullanılamıyor."};
// For a High that proved too slow during the call; kNoiseHighStaysMedium is for one that could not
// start.
inline constexpr TextPair kNoiseFellBack{"Using Medium in this call: High couldn't keep up.",
                                         "Bu aramada Orta kullanılıyor: Yüksek yetişemedi."};
inline constexpr TextPair kNoiseChecking{"Checking this device…", "Bu cihaz kontrol ediliyor…"};
// Rules out High alone, where kNoiseUnavailable rules out noise suppression as a whole.
inline constexpr TextPair kNoiseHighNotOffered{"High isn't available on this device.",
                                               "Yüksek bu cihazda kullanılamıyor."};

// The microphone's level and push-to-talk.
inline constexpr TextPair kMicLevel{"Microphone level", "Mikrofon seviyesi"};
inline constexpr TextPair kPushToTalk{"Push to talk", "Bas-konuş"};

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
    NamedText{"audioDevices", kDevicesTitle},
    NamedText{"devicesSettings", kDevicesSettings},
    NamedText{"noiseTitle", kNoiseTitle},
    NamedText{"micLevel", kMicLevel},
    NamedText{"pushToTalk", kPushToTalk},
    NamedText{"live", kMarkLive},
    NamedText{"sharingDot", kMarkSharingDot},
};

}  // namespace kavru::voice
