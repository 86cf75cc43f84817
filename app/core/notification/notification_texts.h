#pragma once

// The texts of the notifications, in English and Turkish.

#include "l10n/app_localizations.h"

#include <QString>

#include <functional>

namespace kavru::notification {

// The texts of the effective language, read anew at every use.
using TextsFn = std::function<const AppLocalizations&()>;

inline constexpr TextPair kReplyAction{"Reply", "Yanıtla"};
inline constexpr TextPair kReplySend{"Send", "Gönder"};
inline constexpr TextPair kReplyPlaceholder{"Reply", "Yanıtla"};
inline constexpr TextPair kRetryAction{"Retry", "Tekrar dene"};
inline constexpr TextPair kCouldNotSend{"Couldn't send", "Gönderilemedi"};
inline constexpr TextPair kYou{"You", "Sen"};
inline constexpr TextPair kPlaceholderTitle{"New message", "Yeni mesaj"};
inline constexpr TextPair kPlaceholderBody{"Open app to read your message", "Mesajını okumak için uygulamayı aç"};
inline constexpr TextPair kDeletedAccount{"Deleted account", "Silinmiş hesap"};
inline constexpr TextPair kServerFallback{"Server", "Sunucu"};
inline constexpr TextPair kChannelFallback{"channel", "kanal"};
inline constexpr TextPair kPhoto{"Photo", "Fotoğraf"};
inline constexpr TextPair kVideo{"Video", "Video"};
inline constexpr TextPair kFile{"File", "Dosya"};
inline constexpr TextPair kGroupChat{"Group chat", "Grup sohbeti"};
inline constexpr TextPair kFriendRequest{"sent you a friend request", "sana arkadaşlık isteği gönderdi"};
inline constexpr TextPair kClickToOpen{"Click to open Kavru", "Kavru'yu açmak için tıkla"};

inline constexpr TextPair kMoreMessages{"+%1 more messages", "+%1 mesaj daha"};
// %1 the emoji, %2 the quoted text.
inline constexpr TextPair kReacted{"Reacted %1 to %2", "%2 mesajına %1 ile tepki verdi"};

// "+N more messages" / "+N mesaj daha".
inline QString moreMessages(const AppLocalizations& texts, int64_t n) {
    return kMoreMessages.pick(texts).arg(n);
}

// A reaction line; the quote stands between straight double quotation marks.
inline QString reactedLine(const AppLocalizations& texts, const QString& emoji, const QString& quote) {
    const QString quoted = QLatin1Char('"') + quote + QLatin1Char('"');
    return kReacted.pick(texts).arg(emoji, quoted);
}

}  // namespace kavru::notification
