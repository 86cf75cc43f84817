#pragma once

// The bot maker's pages' texts in both languages, and the lines worded with
// values: the refusal line, a bot's status, its server count and the count
// of bots against the limit.

#include "core/network/bot_models.h"
#include "core/network/refusal_texts.h"
#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>
#include <exception>
#include <optional>

namespace kavru::your_bots {

inline constexpr std::array kYourBotsTexts{
    NamedText{"title", {"Your bots", "Botların"}},
    NamedText{"newBot", {"New bot", "Yeni bot"}},
    NamedText{"tryAgain", {"Try again", "Tekrar dene"}},
    NamedText{"displayName", {"Display name", "Görünen ad"}},
    NamedText{"username", {"@name", "Kullanıcı adı"}},
    NamedText{"usernameHelp",
              {"Permanent: it can't be changed later. 3–20 of a–z, 0–9 and _. Names like kavru…, admin or support "
               "are taken.",
               "Kalıcıdır, sonradan değiştirilemez. a–z, 0–9 ve _ ile 3–20 karakter. kavru…, admin veya support gibi "
               "adlar alınmış."}},
    NamedText{"create", {"Create", "Oluştur"}},
    NamedText{"cancel", {"Cancel", "Vazgeç"}},
    NamedText{"back", {"Back", "Geri"}},
    NamedText{"delete", {"Delete", "Sil"}},
    NamedText{"onlyYou",
              {"Only you see your bots here. Nobody is told you made them.",
               "Botlarını burada yalnızca sen görürsün. Onları senin yaptığın kimseye söylenmez."}},
};

inline constexpr TextPair kBotKitLine{"Writing your bot's program: ", "Botunun programını yazmak için: "};

// A bot's status, in this order of precedence.
enum class BotStatus { switchedOffByKavru, switchedOff, connected, notConnected };

BotStatus botStatusOf(const MakerBot& bot);
QString botStatusLabel(TextLanguage lang, BotStatus status);

// "in 1 server" / "in N servers"; Turkish N + " sunucuda".
QString serverCountText(TextLanguage lang, int64_t servers);
// "@" + username + " · " + the server count text.
QString botSubtitle(TextLanguage lang, const MakerBot& bot);
// English n + " of " + limit, Turkish n + "/" + limit.
QString botCountLine(TextLanguage lang, int64_t count, int64_t limit);
// "You've reached the limit of 1 bot" / "… of N bots"; Turkish N + " bot sınırına ulaştın".
QString botLimitLine(TextLanguage lang, int64_t limit);
QString makerRevokedLine(TextLanguage lang);

// The text of a refused bot operation. The new-bot dialog passes the typed
// @name and the holder's limit; every other caller passes neither.
QString makerRefusalLine(TextLanguage lang, const std::exception_ptr& error,
                         std::optional<int64_t> limit = std::nullopt, std::optional<QString> username = std::nullopt);

// 3 to 20 of a–z, 0–9 and _.
bool isBotUsernameShape(const QString& typed);
// The @name field's text: lower case (locale-independent), white space dropped.
QString lowercaseNoSpace(const QString& typed);

}  // namespace kavru::your_bots
