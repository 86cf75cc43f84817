#include "features/servers/servers_rules.h"

#include "core/network/api_exception.h"
#include "core/network/invite_api.h"

#include <gtest/gtest.h>

namespace kavru::servers {
namespace {

struct JoinFailureCase {
    const char* name;
    std::exception_ptr error;
    TextLanguage lang;
    const char* line;
};

ApiException joinRefusal(int status, const char* code, Json details = Json::object()) {
    return ApiException(QStringLiteral("refused"), status, code ? std::optional<QString>(code) : std::nullopt,
                        std::move(details));
}

TEST(JoinFailureMessage, FirstMatchWins) {
    const JoinFailureCase cases[] = {
        {"not a code", std::make_exception_ptr(InvalidInviteCode()), TextLanguage::english,
         "That doesn't look like an invite code."},
        {"not a code, Turkish", std::make_exception_ptr(InvalidInviteCode()), TextLanguage::turkish,
         "Bu bir davet kodu gibi görünmüyor."},
        {"gone", std::make_exception_ptr(joinRefusal(404, "INVITE_NOT_FOUND")), TextLanguage::english,
         "That invite isn't valid. Ask for a fresh code."},
        {"gone, Turkish", std::make_exception_ptr(joinRefusal(404, "INVITE_NOT_FOUND")), TextLanguage::turkish,
         "Bu davet geçerli değil. Yeni bir kod iste."},
        {"404 without a code", std::make_exception_ptr(joinRefusal(404, nullptr)), TextLanguage::english,
         "Kavru isn't answering right now. Try again in a moment."},
        {"offline", std::make_exception_ptr(ApiException(QStringLiteral("offline"))), TextLanguage::english,
         "Couldn't reach the server. Check your connection."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joinFailureMessage(c.lang, c.error), QString::fromUtf8(c.line)) << c.name;
    }
}

TEST(JoinFailureMessage, TooManyAttemptsTellsTheWait) {
    const auto blocked = joinRefusal(429, "INVITE_BLOCKED", Json{{"retry_after_seconds", 30}});
    EXPECT_EQ(joinFailureMessage(TextLanguage::english, std::make_exception_ptr(blocked)),
              inviteBlockedLine(TextLanguage::english, blocked));
    EXPECT_TRUE(joinFailureMessage(TextLanguage::english, std::make_exception_ptr(blocked)).contains("30"));
}

TEST(TakenDownTexts, MessageIsOneTextWithBlankLines) {
    EXPECT_EQ(takenDownLine(TextLanguage::english, "Spam"), "Taken down by Kavru: Spam");
    EXPECT_EQ(takenDownMessage(TextLanguage::english, "Lab", "Spam", "help@kavru.example"),
              "Lab can't be opened, and its members no longer see it. Nothing in it has been deleted.\n\nReason: "
              "Spam\n\nTo ask about it, write to help@kavru.example. You can still delete the server.");
    EXPECT_EQ(takenDownMessage(TextLanguage::turkish, "Lab", "Spam", "help@kavru.example"),
              QString::fromUtf8("Lab açılamıyor ve üyeleri artık onu görmüyor. İçindeki hiçbir şey silinmedi.\n\n"
                                "Neden: Spam\n\nSormak için help@kavru.example adresine yaz. Sunucuyu yine de "
                                "silebilirsin."));
}

}  // namespace
}  // namespace kavru::servers
