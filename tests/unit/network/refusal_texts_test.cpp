/*
 * Pins the sentences a user reads when a request fails, in English and Turkish, and the error
 * parsing they depend on. An answer's status and body become an ApiException with an optional
 * code, a message and a details object; the text functions then choose a sentence by code and fill
 * in numbers from the details. Tables drive most tests, with the row's code or name attached to
 * many checks so that a failure can be traced. The later tests start one step earlier, from raw
 * bodies and transport failures, and cover the fallbacks used when no code can be read. The tests
 * share no state, so their order doesn't matter.
 */
#include "core/network/refusal_texts.h"
#include "core/network/http_client.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

// Builds a refusal whose message, "service words", appears in none of the expected sentences. A
// row can therefore pass only if the text comes from the code and details, not from what the
// service wrote. The status stays 400 for the rows below, even for codes such as MEMBER_NOT_FOUND,
// so the sentence can't depend on a matching status either.
ApiException refusal(const char* code, Json details = Json::object(), int status = 400) {
    return ApiException(QStringLiteral("service words"), status, QString::fromUtf8(code), std::move(details));
}

// One expected sentence pair. A details value written as {} is a null Json, not an empty object,
// which is why the loop converts it before use. The texts are UTF-8 and have to be read with
// fromUtf8, since they hold dashes, curly quotes and Turkish letters.
struct TextRow {
    const char* code;
    Json details;
    const char* en;
    const char* tr;
};

TEST(RefusalTexts, EveryCodeInBothLanguages) {
    // Most rows map a code to a fixed sentence; the ones with details show how numbers get in.
    // PASSWORD_BLOCKED with 125 seconds is rounded up to 3 minutes, while INVITE_BLOCKED with 30
    // stays in seconds. GROUP_FULL appears three times: no max gives 256, a max of 12.9 is cut to
    // 12, and the text "many" is ignored in favour of 256. SERVER_CAP_REACHED likewise says 50
    // unless max says 3. The last row is a code without a sentence of its own, which must give the
    // general line.
    const std::vector<TextRow> rows = {
        {"FORBIDDEN", {}, "You can't do that here.", "Burada bunu yapamazsın."},
        {"LADDER_REFUSED",
         {},
         "You can't do that — you rank below them.",
         "Bunu yapamazsın — rolün onunkinin altında."},
        {"CANNOT_CONNECT", {}, "They can't join that channel.", "Bu kişi o kanala katılamaz."},
        {"NOT_IN_VOICE", {}, "They're not in a voice channel here.", "Bu kişi bu sunucuda bir ses kanalında değil."},
        {"SECRET_CHANNEL_FULL",
         {},
         "This Secret channel is full (50 readers max).",
         "Bu Gizli kanal dolu (en fazla 50 okuyucu)."},
        {"CHANNEL_KIND", {}, "That can't be done in this kind of channel.", "Bu tür bir kanalda bu yapılamaz."},
        {"INVITE_BLOCKED",
         {{"retry_after_seconds", 30}},
         "Too many invite attempts. Try again in 30 seconds.",
         "Çok fazla davet denemesi yapıldı. 30 saniye sonra tekrar dene."},
        {"PASSWORD_BLOCKED",
         {{"retry_after_seconds", 125}},
         "Too many wrong passwords. Try again in 3 minutes.",
         "Çok fazla yanlış parola girildi. 3 dakika sonra tekrar dene."},
        {"ATTACHMENT_UNAVAILABLE", {}, "This file is no longer available.", "Bu dosya artık mevcut değil."},
        {"ATTACHMENT_UNREADABLE", {}, "That image could not be read.", "Bu görsel okunamadı."},
        {"NAME_INVALID", {}, "Names must be 1 to 100 characters.", "Adlar 1 ile 100 karakter arasında olmalı."},
        {"CHANNEL_ORDER_STALE",
         {},
         "The channels changed while you were reordering them. Try again.",
         "Sen sıralarken kanallar değişti. Tekrar dene."},
        {"ROLE_ORDER_STALE",
         {},
         "The roles changed while you were reordering them. Try again.",
         "Sen sıralarken roller değişti. Tekrar dene."},
        {"TRANSFER_REQUIRES_MEMBER",
         {},
         "Ownership can only go to someone who is still a member.",
         "Sahiplik yalnızca hâlâ üye olan birine devredilebilir."},
        {"ROLE_NAME_INVALID",
         {},
         "Role names must be 1 to 32 characters, and can't be “everyone”.",
         "Rol adları 1 ile 32 karakter arasında olmalı ve “everyone” olamaz."},
        {"EVERYONE_ROLE_FIXED",
         {},
         "The everyone role takes permissions and nothing else.",
         "everyone rolünde yalnızca izinler değiştirilebilir."},
        {"EVERYONE_ROLE_NOT_ASSIGNABLE",
         {},
         "Every member holds the everyone role; it can't be given or taken.",
         "Her üye everyone rolüne sahiptir; bu rol verilemez ya da alınamaz."},
        {"OVERRIDE_MASK_CONFLICT",
         {},
         "A permission can't be both allowed and denied.",
         "Bir izin aynı anda hem verilmiş hem engellenmiş olamaz."},
        {"SECRET_CHANNEL_NO_OVERRIDES",
         {},
         "A Secret channel has no exceptions — edit its readers instead.",
         "Gizli kanalda istisna olmaz — onun yerine okuyucularını düzenle."},
        {"ROLE_CAP_REACHED",
         {},
         "This server already has 50 roles. Delete one to add another.",
         "Bu sunucuda zaten 50 rol var. Yenisini eklemek için birini sil."},
        {"OWNER_CANNOT_LEAVE",
         {},
         "The owner can't leave — transfer ownership or delete the server.",
         "Sahip sunucudan ayrılamaz — sahipliği devret ya da sunucuyu sil."},
        {"GRANT_REFUSED", {}, "You can't grant a permission you don't hold.", "Kendinde olmayan bir izni veremezsin."},
        {"SECRET_CHANNEL_OUTSIDE",
         {},
         "Only a reader of this Secret channel can change who reads it.",
         "Bu Gizli kanalı kimlerin okuyacağını yalnızca kanalın okuyucuları değiştirebilir."},
        {"SECRET_CHANNEL_SELF_ADD_ONLY",
         {},
         "An administrator outside a Secret channel can add only themselves.",
         "Gizli kanalın dışındaki bir yönetici yalnızca kendini ekleyebilir."},
        {"SECRET_CHANNEL_OWNER_STAYS",
         {},
         "The owner always reads this channel — transfer the server or delete the channel.",
         "Sahip bu kanalı her zaman okur — sunucuyu devret ya da kanalı sil."},
        {"MEMBER_NOT_FOUND",
         {},
         "They're no longer a member of this server.",
         "Bu kişi artık bu sunucunun üyesi değil."},
        {"BAN_NOT_FOUND", {}, "That ban has already been lifted.", "Bu yasak zaten kaldırılmış."},
        {"ROLE_NOT_FOUND", {}, "That role no longer exists.", "Bu rol artık yok."},
        {"SERVER_NOT_FOUND",
         {},
         "This server is gone, or you're no longer in it.",
         "Bu sunucu artık yok ya da artık sunucuda değilsin."},
        {"CHANNEL_NOT_FOUND",
         {},
         "This channel is gone, or you can no longer see it.",
         "Bu kanal artık yok ya da artık onu göremiyorsun."},
        {"INVITE_INVALID",
         {},
         "That invite isn't valid. Ask for a fresh code.",
         "Bu davet geçerli değil. Yeni bir kod iste."},
        {"PARTICIPANT_NOT_FOUND", {}, "That account no longer exists.", "Bu hesap artık yok."},
        {"GROUP_FULL",
         {},
         "This group is full. A group holds up to 256 people.",
         "Bu grup dolu. Bir grupta en fazla 256 kişi olabilir."},
        {"GROUP_FULL",
         {{"max", 12.9}},
         "This group is full. A group holds up to 12 people.",
         "Bu grup dolu. Bir grupta en fazla 12 kişi olabilir."},
        {"GROUP_FULL",
         {{"max", "many"}},
         "This group is full. A group holds up to 256 people.",
         "Bu grup dolu. Bir grupta en fazla 256 kişi olabilir."},
        {"GROUP_CREATES_LIMITED",
         {},
         "You've made a lot of groups today — try again tomorrow.",
         "Bugün çok fazla grup oluşturdun — yarın tekrar dene."},
        {"REPORTS_LIMITED",
         {},
         "You've sent a lot of reports today. Try again later.",
         "Bugün çok sayıda şikâyet gönderdin. Daha sonra tekrar dene."},
        {"REPORT_SELF", {}, "You can't report yourself.", "Kendini şikâyet edemezsin."},
        {"FEEDBACK_LIMITED",
         {},
         "You've reached today's limit for feedback. Try again tomorrow.",
         "Bugünkü geri bildirim sınırına ulaştın. Yarın tekrar dene."},
        {"GROUP_ADDS_LIMITED",
         {},
         "You've added a lot of people to groups today — try again tomorrow.",
         "Bugün gruplara çok fazla kişi ekledin — yarın tekrar dene."},
        {"GROUP_INVITES_LIMITED",
         {},
         "You've made a lot of invite links today — try again tomorrow.",
         "Bugün çok fazla davet bağlantısı oluşturdun — yarın tekrar dene."},
        {"SERVER_CAP_REACHED",
         {},
         "You own 50 servers, the most you can. Delete one to make another.",
         "Zaten 50 sunucunun sahibisin, en fazlası bu. Yenisini oluşturmak için birini sil."},
        {"SERVER_CAP_REACHED",
         {{"max", 3}},
         "You own 3 servers, the most you can. Delete one to make another.",
         "Zaten 3 sunucunun sahibisin, en fazlası bu. Yenisini oluşturmak için birini sil."},
        {"CHANNEL_CAP_REACHED",
         {},
         "This server already has 200 channels. Delete one to add another.",
         "Bu sunucuda zaten 200 kanal var. Yenisini eklemek için birini sil."},
        {"SERVER_CREATES_LIMITED",
         {},
         "You've made a lot of servers today — try again tomorrow.",
         "Bugün çok fazla sunucu oluşturdun — yarın tekrar dene."},
        {"CHANNEL_CREATES_LIMITED",
         {},
         "You've made a lot of channels today — try again tomorrow.",
         "Bugün çok fazla kanal oluşturdun — yarın tekrar dene."},
        {"SERVER_EDITS_LIMITED",
         {},
         "You're changing this server too quickly — wait a minute and try again.",
         "Bu sunucuyu çok hızlı değiştiriyorsun — bir dakika bekleyip tekrar dene."},
        {"SERVER_ROSTER_LIMITED",
         {},
         "The member list has been loaded a lot just now — wait a minute and try again.",
         "Üye listesi az önce çok kez yüklendi — bir dakika bekleyip tekrar dene."},
        {"OWNS_SERVERS",
         {},
         "You still own a server. Hand it over or delete it first.",
         "Hâlâ bir sunucunun sahibisin. Önce onu devret ya da sil."},
        {"ACCOUNT_DELETED", {}, "This account was deleted.", "Bu hesap silindi."},
        {"PEER_BLOCKED", {}, "You blocked this person.", "Bu kişiyi engelledin."},
        {"BLOCK_SELF", {}, "You can't block yourself.", "Kendini engelleyemezsin."},
        {"SOMETHING_NEW", {}, "Something went wrong. Try again.", "Bir şeyler ters gitti. Tekrar dene."},
    };
    // Both languages are checked from the same exception, so a code translated in one language
    // only fails here. A code may occur in several rows; the expected text in the failure output
    // then tells which one it was.
    for (const auto& row : rows) {
        // Turns the null of a {} row into an empty object, so rows without details look like a
        // refusal that carries none.
        const ApiException e = refusal(row.code, row.details.is_null() ? Json::object() : row.details);
        EXPECT_EQ(refusalLine(TextLanguage::english, e), QString::fromUtf8(row.en)) << row.code;
        EXPECT_EQ(refusalLine(TextLanguage::turkish, e), QString::fromUtf8(row.tr)) << row.code;
    }
    // Built without a code at all, which differs from the unknown code in the table: the lookup
    // has nothing to match and must still end at the general line. The message "x" must not leak
    // into the text.
    const ApiException noCode(QStringLiteral("x"), 400);
    EXPECT_EQ(refusalLine(TextLanguage::english, noCode), QStringLiteral("Something went wrong. Try again."));
}

// Checks the wording of waiting times at the points where it changes. Below a minute the seconds
// are shown; from 60 on the time is given in minutes, rounded up so that nobody is told to come
// back too early. A wait of zero, or none given, becomes "a few minutes".
TEST(RefusalTexts, Countdowns) {
    struct Row {
        // Empty stands for a service that gave no waiting time, which must read the same as zero.
        std::optional<long long> seconds;
        const char* password;
        const char* invite;
        const char* tr;
    };
    // The values sit on both sides of the switch. 59 stays "59 seconds", 60 becomes "1 minute" in
    // the singular, and 61 becomes "2 minutes" because a started minute counts as a whole one.
    const std::vector<Row> rows = {
        {59, "Too many wrong passwords. Try again in 59 seconds.", "Too many invite attempts. Try again in 59 seconds.",
         "Çok fazla yanlış parola girildi. 59 saniye sonra tekrar dene."},
        {1, "Too many wrong passwords. Try again in 1 seconds.", "Too many invite attempts. Try again in 1 seconds.",
         "Çok fazla yanlış parola girildi. 1 saniye sonra tekrar dene."},
        {60, "Too many wrong passwords. Try again in 1 minute.", "Too many invite attempts. Try again in 1 minute.",
         "Çok fazla yanlış parola girildi. 1 dakika sonra tekrar dene."},
        {61, "Too many wrong passwords. Try again in 2 minutes.", "Too many invite attempts. Try again in 2 minutes.",
         "Çok fazla yanlış parola girildi. 2 dakika sonra tekrar dene."},
        {0, "Too many wrong passwords. Try again in a few minutes.",
         "Too many invite attempts. Try again in a few minutes.",
         "Çok fazla yanlış parola girildi. Birkaç dakika sonra tekrar dene."},
        {std::nullopt, "Too many wrong passwords. Try again in a few minutes.",
         "Too many invite attempts. Try again in a few minutes.",
         "Çok fazla yanlış parola girildi. Birkaç dakika sonra tekrar dene."},
    };
    // The two functions take their input differently: the password line is handed the number
    // itself, the invite line has to find it in the exception's details. Running both from one row
    // shows that they agree on the rounding and on the fallback.
    for (const auto& row : rows) {
        EXPECT_EQ(passwordBlockedLine(TextLanguage::english, row.seconds), QString::fromUtf8(row.password));
        EXPECT_EQ(passwordBlockedLine(TextLanguage::turkish, row.seconds), QString::fromUtf8(row.tr));
        Json details = Json::object();
        // The key is left out for an empty value, not set to null, so this row exercises a details
        // object in which the waiting time is missing.
        if (row.seconds) {
            details["retry_after_seconds"] = *row.seconds;
        }
        EXPECT_EQ(inviteBlockedLine(TextLanguage::english, refusal("INVITE_BLOCKED", details)),
                  QString::fromUtf8(row.invite));
    }
    // The table has Turkish text for passwords only, so this covers the Turkish invite wording. 90
    // seconds is one and a half minutes, rounded up to 2.
    EXPECT_EQ(inviteBlockedLine(TextLanguage::turkish, refusal("INVITE_BLOCKED", {{"retry_after_seconds", 90}})),
              QString::fromUtf8("Çok fazla davet denemesi yapıldı. 2 dakika sonra tekrar dene."));
}

// Friend requests go through their own function, which returns an object whose text is compared
// here. It has sentences for friend codes and shares the general line for codes it doesn't cover.
TEST(RefusalTexts, FriendRefusals) {
    struct Row {
        const char* code;
        Json details;
        const char* en;
        const char* tr;
    };
    // FRIENDS_LIMIT_REACHED needs its details to tell whose list is full: "theirs" selects the
    // sentence about the other person, while "mine" and a missing value both select the one about
    // the user's own list. NOT_FOUND shows the fallback: a code that says nothing about friends
    // gets the general line.
    const std::vector<Row> rows = {
        {"FRIEND_RATE_LIMITED",
         {},
         "You've sent a lot of friend requests today — try again tomorrow.",
         "Bugün çok fazla arkadaşlık isteği gönderdin — yarın tekrar dene."},
        {"FRIEND_OUTBOUND_FULL",
         {},
         "You have 50 pending requests. Cancel some to send more.",
         "Bekleyen 50 isteğin var. Daha fazla göndermek için bazılarını iptal et."},
        {"FRIENDS_LIMIT_REACHED",
         {{"whose", "theirs"}},
         "Their friends list is full, so this request can't be accepted right now.",
         "Karşı tarafın arkadaş listesi dolu, bu yüzden bu istek şu anda kabul edilemiyor."},
        {"FRIENDS_LIMIT_REACHED",
         {{"whose", "mine"}},
         "Your friends list is full (1,000 friends max).",
         "Arkadaş listen dolu (en fazla 1.000 arkadaş)."},
        {"FRIENDS_LIMIT_REACHED",
         {},
         "Your friends list is full (1,000 friends max).",
         "Arkadaş listen dolu (en fazla 1.000 arkadaş)."},
        {"SELF_FRIEND", {}, "That's you.", "Bu sensin."},
        {"PERSON_ONLY", {}, "Bots can't be friends.", "Botlar arkadaş olamaz."},
        {"PEER_BLOCKED", {}, "You blocked this person.", "Bu kişiyi engelledin."},
        {"NOT_FOUND", {}, "Something went wrong. Try again.", "Bir şeyler ters gitti. Tekrar dene."},
    };
    for (const auto& row : rows) {
        // Same conversion as for the first table: a row written with {} holds null and is passed
        // on as an empty object.
        const ApiException e = refusal(row.code, row.details.is_null() ? Json::object() : row.details);
        EXPECT_EQ(friendRefusalFor(TextLanguage::english, e).text, QString::fromUtf8(row.en)) << row.code;
        EXPECT_EQ(friendRefusalFor(TextLanguage::turkish, e).text, QString::fromUtf8(row.tr)) << row.code;
    }
}

// Checks how an answer's body is turned into an exception. Bodies may arrive as parsed Json or as
// text that still holds Json, and neither form may make the parsing itself throw, since that would
// hide the failure being reported.
TEST(ApiExceptionParsing, BodyForms) {
    struct Row {
        const char* name;
        Json body;
        // Optional, because "no code" is a result of its own: callers get an empty value, not an
        // empty string.
        std::optional<QString> code;
        QString message;
        Json details;
    };
    // The caller's message, expected back wherever the body offers no usable one. Its wording
    // differs from the messages in the bodies, so each check shows which source was used.
    const QString own = QStringLiteral("own message");
    // A Json built from a plain string is a string value, so the text rows test a second parse.
    // Leading blanks are accepted, but a list, HTML or cut-off Json yields no code and the
    // caller's message. Fields are judged one by one: an empty code counts as none, the number 42
    // becomes the text "42", a null message is treated as missing, and details that aren't an
    // object become an empty one while the code beside them is kept.
    const std::vector<Row> rows = {
        {"object",
         Json{{"code", "X"}, {"message", "m"}, {"details", {{"a", 1}}}},
         QStringLiteral("X"),
         QStringLiteral("m"),
         {{"a", 1}}},
        {"text with blanks", Json("  \n {\"code\":\"Y\",\"message\":\"n\"}"), QStringLiteral("Y"), QStringLiteral("n"),
         Json::object()},
        {"text holding a list", Json("[1,2]"), std::nullopt, own, Json::object()},
        {"not json", Json("<html>bad gateway</html>"), std::nullopt, own, Json::object()},
        {"broken json", Json("{\"code\":"), std::nullopt, own, Json::object()},
        {"empty code", Json{{"code", ""}}, std::nullopt, own, Json::object()},
        {"number message", Json{{"message", 42}, {"code", "Z"}}, QStringLiteral("Z"), QStringLiteral("42"),
         Json::object()},
        {"details not object", Json{{"code", "Z"}, {"details", "x"}}, QStringLiteral("Z"), own, Json::object()},
        {"null message", Json{{"message", nullptr}}, std::nullopt, own, Json::object()},
    };
    for (const auto& row : rows) {
        // 418 occurs in none of the bodies, so the status check proves that it is taken from the
        // argument whatever the body holds.
        const ApiException e = ApiException::fromAnswer(418, row.body, own);
        EXPECT_EQ(e.code(), row.code) << row.name;
        EXPECT_EQ(e.message(), row.message) << row.name;
        EXPECT_EQ(e.details(), row.details) << row.name;
        EXPECT_EQ(e.status(), 418) << row.name;
    }
    // The last fallback: no status, a null body and an empty message from the caller still give a
    // text that can be shown.
    EXPECT_EQ(ApiException::fromAnswer(std::nullopt, Json(), QString()).message(), QStringLiteral("Request failed"));
}

// Follows a failed request to the line shown for it. The cases differ in how far the request got:
// no answer, an answer without a code, an answer with a mapped error, and an error that has
// nothing to do with the service.
TEST(ApiExceptionParsing, FailureLines) {
    HttpRequest request;
    request.path = QStringLiteral("/v1/x");
    // Runs one failure through both functions, each in a different language. The first result is
    // optional and may be empty; the second is a plain text, because that function has a general
    // line to fall back on.
    const auto lines = [](std::exception_ptr e) {
        return std::make_pair(requestFailureLine(TextLanguage::english, e), apiFailureLine(TextLanguage::turkish, e));
    };
    // No answer at all.
    auto noAnswer = std::make_exception_ptr(HttpFailure(request, std::nullopt, HttpFailureKind::connection, "x"));
    EXPECT_EQ(lines(noAnswer).first, QStringLiteral("Couldn't reach the server. Check your connection."));
    EXPECT_EQ(lines(noAnswer).second, QString::fromUtf8("Sunucuya ulaşılamadı. Bağlantını kontrol et."));
    // A 502 from a proxy without a code.
    HttpResponse proxy{502, {}, "<html>Bad gateway</html>"};
    auto bad = std::make_exception_ptr(HttpFailure(request, proxy, HttpFailureKind::badResponse, "x"));
    EXPECT_EQ(lines(bad).first, QStringLiteral("Kavru isn't answering right now. Try again in a moment."));
    EXPECT_EQ(lines(bad).second, QString::fromUtf8("Kavru şu anda yanıt vermiyor. Biraz sonra tekrar dene."));
    // A refusal with a code carried by the failure.
    HttpResponse refused{403, {}, R"({"code":"FORBIDDEN"})"};
    // The exception attached with withError carries the code that the expected sentence belongs
    // to. The caller passes the outer failure and doesn't have to unwrap it.
    auto mapped =
        std::make_exception_ptr(HttpFailure(request, refused, HttpFailureKind::badResponse, "x")
                                    .withError(ApiException(QStringLiteral("m"), 403, QStringLiteral("FORBIDDEN"))));
    EXPECT_EQ(lines(mapped).first, QStringLiteral("You can't do that here."));
    // An error that did not come from the service.
    auto foreign = std::make_exception_ptr(std::runtime_error("disk"));
    // Empty tells the caller that this isn't a request failure, leaving the choice of text to it.
    // The other function must always produce a line and gives the general one for the same error.
    EXPECT_FALSE(lines(foreign).first.has_value());
    EXPECT_EQ(lines(foreign).second, QString::fromUtf8("Bir şeyler ters gitti. Tekrar dene."));
}

// Both halves are required: status 404 and the exact code NOT_FOUND. A 404 with a more specific
// code names what is gone, and the same code under 410 doesn't count either.
TEST(ApiExceptionParsing, GenericNotFound) {
    EXPECT_TRUE(isGenericNotFound(ApiException("m", 404, QStringLiteral("NOT_FOUND"))));
    EXPECT_FALSE(isGenericNotFound(ApiException("m", 404, QStringLiteral("SERVER_NOT_FOUND"))));
    EXPECT_FALSE(isGenericNotFound(ApiException("m", 410, QStringLiteral("NOT_FOUND"))));
}

}  // namespace
}  // namespace kavru
