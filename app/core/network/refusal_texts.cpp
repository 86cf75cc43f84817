#include "core/network/refusal_texts.h"

#include "core/network/http_client.h"

#include <cstring>

namespace kavru {

namespace {

struct Pair {
    const char* code;
    TextPair text;
};

QString pick(TextLanguage lang, const TextPair& text) {
    return text.pick(localeNameOf(lang));
}

QString genericLine(TextLanguage lang) {
    return pick(lang, {"Something went wrong. Try again.", "Bir şeyler ters gitti. Tekrar dene."});
}

// Refusals with one fixed text.
constexpr Pair kFixed[] = {
    {"FORBIDDEN", "You can't do that here.", "Burada bunu yapamazsın."},
    {"LADDER_REFUSED", "You can't do that — you rank below them.", "Bunu yapamazsın — rolün onunkinin altında."},
    {"CANNOT_CONNECT", "They can't join that channel.", "Bu kişi o kanala katılamaz."},
    {"NOT_IN_VOICE", "They're not in a voice channel here.", "Bu kişi bu sunucuda bir ses kanalında değil."},
    {"SECRET_CHANNEL_FULL", "This Secret channel is full (50 readers max).",
     "Bu Gizli kanal dolu (en fazla 50 okuyucu)."},
    {"CHANNEL_KIND", "That can't be done in this kind of channel.", "Bu tür bir kanalda bu yapılamaz."},
    {"ATTACHMENT_UNAVAILABLE", "This file is no longer available.", "Bu dosya artık mevcut değil."},
    {"ATTACHMENT_UNREADABLE", "That image could not be read.", "Bu görsel okunamadı."},
    {"NAME_INVALID", "Names must be 1 to 100 characters.", "Adlar 1 ile 100 karakter arasında olmalı."},
    {"CHANNEL_ORDER_STALE", "The channels changed while you were reordering them. Try again.",
     "Sen sıralarken kanallar değişti. Tekrar dene."},
    {"ROLE_ORDER_STALE", "The roles changed while you were reordering them. Try again.",
     "Sen sıralarken roller değişti. Tekrar dene."},
    {"TRANSFER_REQUIRES_MEMBER", "Ownership can only go to someone who is still a member.",
     "Sahiplik yalnızca hâlâ üye olan birine devredilebilir."},
    {"ROLE_NAME_INVALID", "Role names must be 1 to 32 characters, and can't be “everyone”.",
     "Rol adları 1 ile 32 karakter arasında olmalı ve “everyone” olamaz."},
    {"EVERYONE_ROLE_FIXED", "The everyone role takes permissions and nothing else.",
     "everyone rolünde yalnızca izinler değiştirilebilir."},
    {"EVERYONE_ROLE_NOT_ASSIGNABLE", "Every member holds the everyone role; it can't be given or taken.",
     "Her üye everyone rolüne sahiptir; bu rol verilemez ya da alınamaz."},
    {"OVERRIDE_MASK_CONFLICT", "A permission can't be both allowed and denied.",
     "Bir izin aynı anda hem verilmiş hem engellenmiş olamaz."},
    {"SECRET_CHANNEL_NO_OVERRIDES", "A Secret channel has no exceptions — edit its readers instead.",
     "Gizli kanalda istisna olmaz — onun yerine okuyucularını düzenle."},
    {"ROLE_CAP_REACHED", "This server already has 50 roles. Delete one to add another.",
     "Bu sunucuda zaten 50 rol var. Yenisini eklemek için birini sil."},
    {"OWNER_CANNOT_LEAVE", "The owner can't leave — transfer ownership or delete the server.",
     "Sahip sunucudan ayrılamaz — sahipliği devret ya da sunucuyu sil."},
    {"GRANT_REFUSED", "You can't grant a permission you don't hold.", "Kendinde olmayan bir izni veremezsin."},
    {"SECRET_CHANNEL_OUTSIDE", "Only a reader of this Secret channel can change who reads it.",
     "Bu Gizli kanalı kimlerin okuyacağını yalnızca kanalın okuyucuları değiştirebilir."},
    {"SECRET_CHANNEL_SELF_ADD_ONLY", "An administrator outside a Secret channel can add only themselves.",
     "Gizli kanalın dışındaki bir yönetici yalnızca kendini ekleyebilir."},
    {"SECRET_CHANNEL_OWNER_STAYS", "The owner always reads this channel — transfer the server or delete the channel.",
     "Sahip bu kanalı her zaman okur — sunucuyu devret ya da kanalı sil."},
    {"MEMBER_NOT_FOUND", "They're no longer a member of this server.", "Bu kişi artık bu sunucunun üyesi değil."},
    {"BAN_NOT_FOUND", "That ban has already been lifted.", "Bu yasak zaten kaldırılmış."},
    {"ROLE_NOT_FOUND", "That role no longer exists.", "Bu rol artık yok."},
    {"SERVER_NOT_FOUND", "This server is gone, or you're no longer in it.",
     "Bu sunucu artık yok ya da artık sunucuda değilsin."},
    {"CHANNEL_NOT_FOUND", "This channel is gone, or you can no longer see it.",
     "Bu kanal artık yok ya da artık onu göremiyorsun."},
    {"INVITE_INVALID", "That invite isn't valid. Ask for a fresh code.", "Bu davet geçerli değil. Yeni bir kod iste."},
    {"PARTICIPANT_NOT_FOUND", "That account no longer exists.", "Bu hesap artık yok."},
    {"GROUP_CREATES_LIMITED", "You've made a lot of groups today — try again tomorrow.",
     "Bugün çok fazla grup oluşturdun — yarın tekrar dene."},
    {"REPORTS_LIMITED", "You've sent a lot of reports today. Try again later.",
     "Bugün çok sayıda şikâyet gönderdin. Daha sonra tekrar dene."},
    {"REPORT_SELF", "You can't report yourself.", "Kendini şikâyet edemezsin."},
    {"FEEDBACK_LIMITED", "You've reached today's limit for feedback. Try again tomorrow.",
     "Bugünkü geri bildirim sınırına ulaştın. Yarın tekrar dene."},
    {"GROUP_ADDS_LIMITED", "You've added a lot of people to groups today — try again tomorrow.",
     "Bugün gruplara çok fazla kişi ekledin — yarın tekrar dene."},
    {"GROUP_INVITES_LIMITED", "You've made a lot of invite links today — try again tomorrow.",
     "Bugün çok fazla davet bağlantısı oluşturdun — yarın tekrar dene."},
    {"SERVER_CREATES_LIMITED", "You've made a lot of servers today — try again tomorrow.",
     "Bugün çok fazla sunucu oluşturdun — yarın tekrar dene."},
    {"CHANNEL_CREATES_LIMITED", "You've made a lot of channels today — try again tomorrow.",
     "Bugün çok fazla kanal oluşturdun — yarın tekrar dene."},
    {"SERVER_EDITS_LIMITED", "You're changing this server too quickly — wait a minute and try again.",
     "Bu sunucuyu çok hızlı değiştiriyorsun — bir dakika bekleyip tekrar dene."},
    {"SERVER_ROSTER_LIMITED", "The member list has been loaded a lot just now — wait a minute and try again.",
     "Üye listesi az önce çok kez yüklendi — bir dakika bekleyip tekrar dene."},
    {"OWNS_SERVERS", "You still own a server. Hand it over or delete it first.",
     "Hâlâ bir sunucunun sahibisin. Önce onu devret ya da sil."},
    {"ACCOUNT_DELETED", "This account was deleted.", "Bu hesap silindi."},
    {"PEER_BLOCKED", "You blocked this person.", "Bu kişiyi engelledin."},
    {"BLOCK_SELF", "You can't block yourself.", "Kendini engelleyemezsin."},
};

// Refusals whose text holds a count from the details ("max"): "%1".
struct CountPair {
    const char* code;
    long long fallback;
    TextPair text;
};

constexpr CountPair kCounted[] = {
    {"GROUP_FULL", 256, "This group is full. A group holds up to %1 people.",
     "Bu grup dolu. Bir grupta en fazla %1 kişi olabilir."},
    {"SERVER_CAP_REACHED", 50, "You own %1 servers, the most you can. Delete one to make another.",
     "Zaten %1 sunucunun sahibisin, en fazlası bu. Yenisini oluşturmak için birini sil."},
    {"CHANNEL_CAP_REACHED", 200, "This server already has %1 channels. Delete one to add another.",
     "Bu sunucuda zaten %1 kanal var. Yenisini eklemek için birini sil."},
};

struct Countdown {
    TextPair lead;
    TextPair open;
};

constexpr Countdown kPasswords{{"Too many wrong passwords.", "Çok fazla yanlış parola girildi."},
                               {"Too many wrong passwords. Try again in a few minutes.",
                                "Çok fazla yanlış parola girildi. Birkaç dakika sonra tekrar dene."}};
constexpr Countdown kInvites{{"Too many invite attempts.", "Çok fazla davet denemesi yapıldı."},
                             {"Too many invite attempts. Try again in a few minutes.",
                              "Çok fazla davet denemesi yapıldı. Birkaç dakika sonra tekrar dene."}};
constexpr TextPair kAgainInSeconds{" Try again in %1 seconds.", " %1 saniye sonra tekrar dene."};
constexpr TextPair kAgainInOneMinute{" Try again in 1 minute.", " 1 dakika sonra tekrar dene."};
constexpr TextPair kAgainInMinutes{" Try again in %1 minutes.", " %1 dakika sonra tekrar dene."};

QString countdownLine(TextLanguage lang, const Countdown& form, std::optional<long long> seconds) {
    const QString lead = pick(lang, form.lead);
    if (!seconds || *seconds <= 0) {
        return pick(lang, form.open);
    }
    if (*seconds < 60) {
        return lead + pick(lang, kAgainInSeconds).arg(*seconds);
    }
    const long long minutes = (*seconds + 59) / 60;
    if (minutes == 1) {
        return lead + pick(lang, kAgainInOneMinute);
    }
    return lead + pick(lang, kAgainInMinutes).arg(minutes);
}

}  // namespace

TextLanguage languageOf(QStringView localeName) {
    return isTurkishLocale(localeName) ? TextLanguage::turkish : TextLanguage::english;
}

QStringView localeNameOf(TextLanguage lang) {
    switch (lang) {
    case TextLanguage::turkish:
        return u"tr";
    case TextLanguage::english:
        break;
    }
    return u"en";
}

std::optional<long long> detailCount(const Json& details, const char* key) {
    const Json* value = memberOf(details, key);
    return value ? countOf(*value) : std::nullopt;
}

QString refusalLine(TextLanguage lang, const ApiException& error) {
    if (!error.code()) {
        return genericLine(lang);
    }
    const QByteArray code = error.code()->toUtf8();
    for (const auto& row : kFixed) {
        if (code == row.code) {
            return pick(lang, row.text);
        }
    }
    for (const auto& row : kCounted) {
        if (code == row.code) {
            const long long count = detailCount(error.details(), "max").value_or(row.fallback);
            return pick(lang, row.text).arg(count);
        }
    }
    if (code == "INVITE_BLOCKED") {
        return inviteBlockedLine(lang, error);
    }
    if (code == "PASSWORD_BLOCKED") {
        return passwordBlockedLine(lang, detailCount(error.details(), "retry_after_seconds"));
    }
    return genericLine(lang);
}

std::optional<QString> requestFailureLine(TextLanguage lang, const std::exception_ptr& error) {
    if (std::optional<ApiException> e = apiExceptionOf(error)) {
        return refusalLine(lang, *e);
    }
    if (answeredInTheBackendsPlace(error)) {
        return pick(lang, {"Kavru isn't answering right now. Try again in a moment.",
                           "Kavru şu anda yanıt vermiyor. Biraz sonra tekrar dene."});
    }
    if (isServiceFailure(error)) {
        return pick(lang, {"Couldn't reach the server. Check your connection.",
                           "Sunucuya ulaşılamadı. Bağlantını kontrol et."});
    }
    return std::nullopt;
}

QString apiFailureLine(TextLanguage lang, const std::exception_ptr& error) {
    return requestFailureLine(lang, error).value_or(genericLine(lang));
}

QString passwordBlockedLine(TextLanguage lang, std::optional<long long> seconds) {
    return countdownLine(lang, kPasswords, seconds);
}

QString inviteBlockedLine(TextLanguage lang, const ApiException& error) {
    return countdownLine(lang, kInvites, detailCount(error.details(), "retry_after_seconds"));
}

FriendRefusal friendRefusalFor(TextLanguage lang, const ApiException& error) {
    if (error.hasCode("FRIEND_RATE_LIMITED")) {
        return {pick(lang, {"You've sent a lot of friend requests today — try again tomorrow.",
                            "Bugün çok fazla arkadaşlık isteği gönderdin — yarın tekrar dene."})};
    }
    if (error.hasCode("FRIEND_OUTBOUND_FULL")) {
        return {pick(lang, {"You have 50 pending requests. Cancel some to send more.",
                            "Bekleyen 50 isteğin var. Daha fazla göndermek için bazılarını iptal et."})};
    }
    if (error.hasCode("FRIENDS_LIMIT_REACHED")) {
        const auto whose = error.details().find("whose");
        if (whose != error.details().end() && whose->is_string() && whose->get<std::string>() == "theirs") {
            return {pick(lang, {"Their friends list is full, so this request can't be accepted right now.",
                                "Karşı tarafın arkadaş listesi dolu, bu yüzden bu istek şu anda kabul edilemiyor."})};
        }
        return {pick(
            lang, {"Your friends list is full (1,000 friends max).", "Arkadaş listen dolu (en fazla 1.000 arkadaş)."})};
    }
    if (error.hasCode("SELF_FRIEND")) {
        return {pick(lang, {"That's you.", "Bu sensin."})};
    }
    if (error.hasCode("PERSON_ONLY")) {
        return {pick(lang, {"Bots can't be friends.", "Botlar arkadaş olamaz."})};
    }
    if (error.hasCode("PEER_BLOCKED")) {
        return {pick(lang, {"You blocked this person.", "Bu kişiyi engelledin."})};
    }
    return {genericLine(lang)};
}

}  // namespace kavru
