#pragma once

// The voice channels' texts in both languages.

#include "l10n/app_localizations.h"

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

}  // namespace kavru::voice
