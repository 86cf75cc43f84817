#pragma once

// The secret channel area's texts in both languages: the pairs worded with
// values, and the named texts the screens read ("SecretChannelTexts").

#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::secret_channel {

inline constexpr std::array kSecretChannelTexts{
    NamedText{"predatesDevice",
              {"Messages from before you added this device aren't available here.",
               "Bu cihazı eklemeden önceki mesajlar burada görüntülenemez."}},
    NamedText{"notOnDevice", {"This message isn't on this device", "Bu mesaj bu cihazda yok"}},
    NamedText{"notifications", {"Notifications", "Bildirimler"}},
    NamedText{"back", {"Back", "Geri"}},
    NamedText{"edited", {"(edited)", "(düzenlendi)"}},
    NamedText{"notSent", {"Not sent", "Gönderilmedi"}},
    NamedText{"notSentRetry", {"Not sent · Click to retry", "Gönderilmedi · Tekrar denemek için tıkla"}},
    NamedText{"sending", {"Sending…", "Gönderiliyor…"}},
    NamedText{"unreadable", {"This message could not be displayed", "Bu mesaj görüntülenemedi"}},
    NamedText{"deleted", {"This message was deleted", "Bu mesaj silindi"}},
    NamedText{"protection",
              {"Messages here are end-to-end encrypted. Only the channel's readers can read them.",
               "Buradaki mesajlar uçtan uca şifrelidir. Yalnızca kanalın okuyucuları okuyabilir."}},
    NamedText{"retry", {"Retry", "Tekrar dene"}},
};

inline constexpr TextPair kComposerHint{"Message %1", "%1 kanalına yaz"};
inline constexpr TextPair kNotOnDeviceText{"This message isn't on this device", "Bu mesaj bu cihazda yok"};

// "1 reader" / n + " readers", then " · End-to-end encrypted".
QString readerLine(const AppLocalizations& texts, int count);
// The owner's line at the head of the thread.
QString ownerLine(const AppLocalizations& texts, const QString& owner);

}  // namespace kavru::secret_channel
