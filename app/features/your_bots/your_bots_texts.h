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
    NamedText{"profile", {"Profile", "Profil"}},
    NamedText{"adding", {"Adding it to a server", "Sunucuya ekleme"}},
    NamedText{"asksFor", {"What it asks for", "İstedikleri"}},
    NamedText{"commands", {"Commands", "Komutlar"}},
    NamedText{"secretKey", {"Secret key", "Gizli anahtar"}},
    NamedText{"picture", {"Picture", "Resim"}},
    NamedText{"change", {"Change", "Değiştir"}},
    NamedText{"save", {"Save", "Kaydet"}},
    NamedText{"copy", {"Copy", "Kopyala"}},
    NamedText{"savedIt", {"I've saved it", "Kaydettim"}},
    NamedText{"nameHelp",
              {"1–32 characters. You can change it any time.", "1–32 karakter. İstediğin zaman değiştirebilirsin."}},
    NamedText{"usernamePermanent",
              {"Permanent. Nobody can take it, even after the bot is deleted.",
               "Kalıcıdır. Bot silindikten sonra bile kimse onu alamaz."}},
    NamedText{"about", {"About", "Hakkında"}},
    NamedText{"aboutHelp", {"Shown on its card and its page.", "Kartında ve sayfasında gösterilir."}},
    NamedText{"reasonLabel", {"Why it needs to, in one line", "Neden gerektiği, tek satırda"}},
    NamedText{"reasonHint", {"Shown on the Read-all page", "Tüm mesajları okuma sayfasında gösterilir"}},
    NamedText{"addLink", {"Add link", "Ekleme bağlantısı"}},
    NamedText{"whoCanAdd", {"Who can add it", "Kimler ekleyebilir"}},
    NamedText{"anyone", {"Anyone", "Herkes"}},
    NamedText{"anyoneNote",
              {"Anyone who holds Manage Server in a server", "Bir sunucuda Sunucuyu yönet iznine sahip herkes"}},
    NamedText{"onlyMe", {"Only me", "Yalnızca ben"}},
    NamedText{"onlyMeNote",
              {"Only you, in servers where you hold Manage Server",
               "Yalnızca sen, Sunucuyu yönet iznine sahip olduğun sunucularda"}},
    NamedText{"readAll", {"Ask to read all messages", "Tüm mesajları okumayı iste"}},
    NamedText{"newSecretKey", {"Make a new secret key", "Yeni gizli anahtar yap"}},
    NamedText{"newKeyNote",
              {"The old key stops at once, and a program running with it is disconnected. People in voice with the "
               "bot notice nothing.",
               "Eski anahtar hemen durur ve onunla çalışan programın bağlantısı kesilir. Sesli kanalda botla birlikte "
               "olanlar hiçbir şey fark etmez."}},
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
