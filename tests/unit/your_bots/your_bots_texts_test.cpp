// The bot maker's worded lines: refusals, status, counts, the @name shape.

#include "core/network/api_exception.h"
#include "features/your_bots/your_bots_texts.h"

#include <gtest/gtest.h>

namespace kavru::test {
namespace {

using namespace your_bots;

constexpr TextLanguage kEn = TextLanguage::english;
constexpr TextLanguage kTr = TextLanguage::turkish;

std::exception_ptr refusedWith(const char* code, Json details = Json::object()) {
    return std::make_exception_ptr(ApiException(QStringLiteral("refused"), 409, QString::fromLatin1(code), details));
}

TEST(YourBotsTextsTest, RefusalLines) {
    const struct {
        TextLanguage lang;
        std::exception_ptr error;
        std::optional<int64_t> limit;
        std::optional<QString> username;
        QString expected;
    } cases[] = {
        {kEn, refusedWith("BOT_LIMIT_REACHED", Json{{"limit", 1}}), 5, std::nullopt,
         "You've reached the limit of 1 bot"},
        {kEn, refusedWith("BOT_LIMIT_REACHED", Json{{"limit", 2.9}}), 5, std::nullopt,
         "You've reached the limit of 2 bots"},
        {kEn, refusedWith("BOT_LIMIT_REACHED"), 3, std::nullopt, "You've reached the limit of 3 bots"},
        {kEn, refusedWith("BOT_LIMIT_REACHED"), std::nullopt, std::nullopt, "You've reached the limit of 0 bots"},
        {kTr, refusedWith("BOT_LIMIT_REACHED", Json{{"limit", 1}}), std::nullopt, std::nullopt,
         "1 bot sınırına ulaştın"},
        {kEn, refusedWith("MAKER_REVOKED"), std::nullopt, std::nullopt,
         "Your bots are switched off. They stay in their servers but can't connect. You can only delete them."},
        {kTr, refusedWith("MAKER_REVOKED"), std::nullopt, std::nullopt,
         "Botların kapatıldı. Sunucularında kalırlar ama bağlanamazlar. Onları yalnızca silebilirsin."},
        {kEn, refusedWith("USERNAME_TAKEN"), 2, QStringLiteral("admin"), "@admin is taken. Try another."},
        {kTr, refusedWith("USERNAME_TAKEN"), 2, QStringLiteral("admin"), "@admin alınmış. Başka bir tane dene."},
        {kEn, refusedWith("USERNAME_TAKEN"), std::nullopt, std::nullopt,
         apiFailureLine(kEn, refusedWith("USERNAME_TAKEN"))},
        {kEn, std::make_exception_ptr(std::runtime_error("boom")), std::nullopt, std::nullopt,
         "Something went wrong. Try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(makerRefusalLine(c.lang, c.error, c.limit, c.username), c.expected);
    }
}

TEST(YourBotsTextsTest, StatusFollowsItsPrecedence) {
    const struct {
        bool record, switchedOff, connected;
        BotStatus expected;
        QString en, tr;
    } cases[] = {
        {true, true, true, BotStatus::switchedOffByKavru, "Switched off by Kavru", "Kavru tarafından kapatıldı"},
        {false, true, true, BotStatus::switchedOff, "Switched off", "Kapalı"},
        {false, false, true, BotStatus::connected, "Connected", "Bağlı"},
        {false, false, false, BotStatus::notConnected, "Not connected", "Bağlı değil"},
    };
    for (const auto& c : cases) {
        MakerBot bot;
        if (c.record) bot.switchOff = BotSwitchOff{};
        bot.switchedOff = c.switchedOff;
        bot.connected = c.connected;
        const BotStatus status = botStatusOf(bot);
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(botStatusLabel(kEn, status), c.en);
        EXPECT_EQ(botStatusLabel(kTr, status), c.tr);
    }
}

TEST(YourBotsTextsTest, CountsAndSubtitles) {
    MakerBot bot;
    bot.username = QStringLiteral("helper_bot");
    bot.servers = 1;
    EXPECT_EQ(botSubtitle(kEn, bot), QStringLiteral("@helper_bot · in 1 server"));
    EXPECT_EQ(botSubtitle(kTr, bot), QStringLiteral("@helper_bot · 1 sunucuda"));
    EXPECT_EQ(serverCountText(kEn, 0), QStringLiteral("in 0 servers"));
    EXPECT_EQ(serverCountText(kTr, 7), QStringLiteral("7 sunucuda"));
    EXPECT_EQ(botCountLine(kEn, 0, 0), QStringLiteral("0 of 0"));
    EXPECT_EQ(botCountLine(kTr, 2, 3), QStringLiteral("2/3"));
}

TEST(YourBotsTextsTest, UsernameShapeAndFormatter) {
    const struct {
        QString typed;
        bool fits;
    } shapes[] = {{"abc", true},
                  {"ab", false},
                  {QString(20, QLatin1Char('a')), true},
                  {QString(21, QLatin1Char('a')), false},
                  {"a-bc", false},
                  {"Abc", false},
                  {"abc\n", false},
                  {"helper_bot_2", true}};
    for (const auto& c : shapes) EXPECT_EQ(isBotUsernameShape(c.typed), c.fits) << c.typed.toStdString();
    EXPECT_EQ(lowercaseNoSpace(QStringLiteral(" Helper\tBOT i\u00A0")), QStringLiteral("helperboti"));
    EXPECT_EQ(lowercaseNoSpace(QStringLiteral("IŞIK")), QStringLiteral("işik"));
}

}  // namespace
}  // namespace kavru::test
