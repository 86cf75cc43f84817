#pragma once

// The channel area's texts in both languages: the pairs the state holder
// and the view word with values, and the named texts the screens read
// ("ChannelTexts").

#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::channel {

inline constexpr TextPair kSlowDownText{"Slow down — try again in a few seconds.",
                                        "Biraz yavaşla — birkaç saniye sonra tekrar dene."};
inline constexpr TextPair kSomethingWrongText{"Something went wrong. Try again.",
                                              "Bir şeyler ters gitti. Tekrar dene."};

inline constexpr std::array kChannelTexts{
    NamedText{"couldNotLoad", {"Couldn't load this.", "Bu yüklenemedi."}},
    NamedText{"tryAgain", {"Try again", "Tekrar dene"}},
    NamedText{"originalDeleted", {"Original message was deleted", "Asıl mesaj silindi"}},
    NamedText{"members", {"Members", "Üyeler"}},
    NamedText{"notifications", {"Notifications", "Bildirimler"}},
    NamedText{"textChannel", {"Text channel", "Metin kanalı"}},
    NamedText{"back", {"Back", "Geri"}},
    NamedText{"noMessages", {"No messages yet", "Henüz mesaj yok"}},
    NamedText{"edited", {"(edited)", "(düzenlendi)"}},
    NamedText{"forwarded", {"Forwarded", "İletildi"}},
    NamedText{"notSent", {"Not sent", "Gönderilmedi"}},
    NamedText{"notSentRetry", {"Not sent · Click to retry", "Gönderilmedi · Tekrar denemek için tıkla"}},
    NamedText{"unreadable", {"This message could not be displayed", "Bu mesaj görüntülenemedi"}},
    NamedText{"cannotSend", {"You can't send messages here", "Buraya mesaj gönderemezsin"}},
    NamedText{"onlyYou", {"Only you can see this", "Bunu yalnızca sen görebilirsin"}},
    NamedText{"dismiss", {"Dismiss", "Gizle"}},
    NamedText{"attachPhoto", {"Attach a photo", "Fotoğraf ekle"}},
    NamedText{"storageLow",
              {"Storage is low, so downloads are paused. Free up space to continue.",
               "Depolama alanı azaldığı için indirmeler duraklatıldı. Devam etmek için yer aç."}},
};

inline constexpr TextPair kDeletedByAuthor{"This message was deleted", "Bu mesaj silindi"};
inline constexpr TextPair kRemovedByModerator{"Removed by a moderator", "Bir moderatör tarafından kaldırıldı"};

// The composer's hint, longest first: the view takes the first that fits.
QStringList channelHints(const AppLocalizations& texts, const QString& name, bool commands);

// The line of a bot's arrival or of its reading every message; empty for
// other rows.
QString channelSystemLine(const AppLocalizations& texts, const QString& adder, const QString& bot, int kind,
                          bool readsAll);

// The line above a bot's answer: who used which command.
QString channelUsedLine(const AppLocalizations& texts, const QString& name, const QString& command);

}  // namespace kavru::channel
