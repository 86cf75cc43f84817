// The bots holder: loads, operations, the one shown key, stale refusals.

#include "core/crypto/bot_secret_key.h"
#include "core/network/api_exception.h"
#include "features/your_bots/your_bots_cubit.h"
#include "tests/support/loop_test.h"
#include "tests/fakes/your_bots/your_bots_fakes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kavru::test {
namespace {

using your_bots::YourBotsCubit;
using your_bots::YourBotsPhase;

std::exception_ptr botsRefusal(const char* code, Json details = Json::object()) {
    return std::make_exception_ptr(ApiException(QStringLiteral("refused"), 409, QString::fromLatin1(code), details));
}

class YourBotsCubitTest : public LoopTest {
protected:
    YourBotsCubitTest() {
        maker.listing.allowance = 3;
        maker.listing.bots = {makerBotNamed("b1", "first_bot"), makerBotNamed("b2", "second_bot")};
        maker.listing.bots[0].avatar = QStringLiteral("stamp-1");
    }
    void loadNow() { runTask(holder.load()); }

    ScriptedBotMaker maker;
    HeardApprovals approvals;
    StampedBotFaces faces;
    YourBotsCubit holder{maker, approvals, faces};
};

TEST_F(YourBotsCubitTest, LoadTellsTheApprovalStampsAndListsTheBots) {
    EXPECT_EQ(holder.state().phase, YourBotsPhase::loading);
    maker.listing.revoked = true;
    loadNow();
    const auto& s = holder.state();
    EXPECT_EQ(s.phase, YourBotsPhase::ready);
    EXPECT_EQ(s.limit, 3);
    EXPECT_TRUE(s.revoked);
    ASSERT_EQ(s.bots.size(), 2u);
    EXPECT_EQ(approvals.last, (MakerApproval{3, true}));
    EXPECT_EQ(faces.stamped[QStringLiteral("b1")], QStringLiteral("stamp-1"));
    EXPECT_EQ(faces.stamped[QStringLiteral("b2")], std::nullopt);
    EXPECT_EQ(faces.named[QStringLiteral("b2")], QStringLiteral("SECOND_BOT/second_bot"));
    EXPECT_FALSE(s.canMake());
}

TEST_F(YourBotsCubitTest, AnAnswerWithoutLimitAllowsNoBot) {
    maker.listing = MakerBots::fromJson(Json{{"bots", Json::array()}});
    loadNow();
    EXPECT_EQ(holder.state().limit, 0);
    EXPECT_TRUE(holder.state().atLimit());
    EXPECT_FALSE(holder.state().canMake());
}

TEST_F(YourBotsCubitTest, AFailedReloadKeepsTheBotsUntilTheNextChange) {
    loadNow();
    maker.mineError = botsRefusal("INTERNAL");
    loadNow();
    EXPECT_EQ(holder.state().phase, YourBotsPhase::failed);
    EXPECT_TRUE(holder.state().failure);
    EXPECT_EQ(holder.state().bots.size(), 2u);
    runTask(holder.update(QStringLiteral("b2"), BotUpdate{QStringLiteral("Renamed")}));
    EXPECT_FALSE(holder.state().failure);
    EXPECT_EQ(holder.state().bots[1].displayName, QStringLiteral("Renamed"));
    EXPECT_EQ(holder.state().bots[0].userId, QStringLiteral("b1"));
}

TEST_F(YourBotsCubitTest, CreateHoldsTheKeyWhoseVerifierWasSent) {
    loadNow();
    const MakerBot made = runTask(holder.create(QStringLiteral("Helper"), QStringLiteral("helper_bot")));
    EXPECT_EQ(made.userId, QStringLiteral("B-helper_bot"));
    EXPECT_EQ(holder.state().bots.back().userId, made.userId);
    EXPECT_EQ(faces.named[made.userId], QStringLiteral("Helper/helper_bot"));
    const auto text = holder.state().keyFor(made.userId);
    ASSERT_TRUE(text);
    const QStringList parts = text->split(QLatin1Char(':'));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[1], QStringLiteral("b-helper_bot"));
    ASSERT_EQ(parts[2].size(), 43);
    const QByteArray raw =
        QByteArray::fromBase64(parts[2].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    ASSERT_EQ(raw.size(), 32);
    const crypto::BotSecretKey key(
        SecureBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(raw.constData()), 32)));
    EXPECT_EQ(QString::fromStdString(key.verifierBase64()), maker.lastVerifier);
    EXPECT_EQ(holder.state().keyFor(QStringLiteral("b1")), std::nullopt);
}

TEST_F(YourBotsCubitTest, OnlyTheNewestKeyIsHeldAndDeletionDropsOnlyItsOwn) {
    loadNow();
    runTask(holder.newSecretKey(QStringLiteral("b1")));
    ASSERT_TRUE(holder.state().keyFor(QStringLiteral("b1")));
    runTask(holder.newSecretKey(QStringLiteral("b2")));
    EXPECT_EQ(holder.state().keyFor(QStringLiteral("b1")), std::nullopt);
    ASSERT_TRUE(holder.state().keyFor(QStringLiteral("b2")));
    holder.forgetKey(QStringLiteral("b1"));
    EXPECT_TRUE(holder.state().keyFor(QStringLiteral("b2")));
    runTask(holder.deleteBot(QStringLiteral("b1")));
    EXPECT_TRUE(holder.state().keyFor(QStringLiteral("b2")));
    ASSERT_EQ(holder.state().bots.size(), 1u);
    runTask(holder.deleteBot(QStringLiteral("b2")));
    EXPECT_FALSE(holder.state().shownKey);
    EXPECT_TRUE(holder.state().bots.empty());
}

TEST_F(YourBotsCubitTest, ForgetKeyDropsTheKeyOfItsBot) {
    loadNow();
    runTask(holder.newSecretKey(QStringLiteral("b1")));
    holder.forgetKey(QStringLiteral("b1"));
    EXPECT_FALSE(holder.state().shownKey);
}

TEST_F(YourBotsCubitTest, StaleRefusalsReloadBeforeReachingTheCaller) {
    const struct {
        const char* code;
        bool reloads;
    } cases[] = {{"MAKER_REVOKED", true}, {"BOT_LIMIT_REACHED", true}, {"USERNAME_TAKEN", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        maker.calls.clear();
        maker.refusal = botsRefusal(c.code);
        try {
            runTask(holder.create(QStringLiteral("Bot"), QStringLiteral("some_bot")));
            ADD_FAILURE() << "the refusal did not reach the caller";
        } catch (const ApiException& e) {
            EXPECT_TRUE(e.hasCode(c.code));
        }
        drain();
        EXPECT_EQ(maker.calls.contains(QStringLiteral("mine")), c.reloads);
    }
}

TEST_F(YourBotsCubitTest, AFailedDeletionDoesNotReload) {
    loadNow();
    maker.calls.clear();
    maker.refusal = botsRefusal("MAKER_REVOKED");
    EXPECT_THROW(runTask(holder.deleteBot(QStringLiteral("b1"))), ApiException);
    drain();
    EXPECT_EQ(maker.calls, QStringList{QStringLiteral("delete b1")});
    EXPECT_EQ(holder.state().bots.size(), 2u);
}

TEST_F(YourBotsCubitTest, ABotMadeAfterCloseReachesTheCallerWithoutAKey) {
    loadNow();
    maker.gate.emplace();
    auto creating = holder.create(QStringLiteral("Late"), QStringLiteral("late_bot"));
    holder.close();
    maker.gate->complete(makerBotNamed("late", "late_bot"));
    const MakerBot made = runTask(std::move(creating));
    EXPECT_EQ(made.userId, QStringLiteral("late"));
    EXPECT_FALSE(holder.state().shownKey);
    EXPECT_EQ(holder.state().bots.size(), 2u);
}

TEST_F(YourBotsCubitTest, TheShownKeyPrintsOnlyItsBot) {
    loadNow();
    runTask(holder.newSecretKey(QStringLiteral("b1")));
    const auto& key = *holder.state().shownKey;
    std::ostringstream out;
    out << key;
    EXPECT_EQ(out.str(), "ShownSecretKey(b1)");
    EXPECT_EQ(key.printed(), QStringLiteral("ShownSecretKey(b1)"));
    EXPECT_FALSE(QString::fromStdString(out.str()).contains(key.text().section(QLatin1Char(':'), 2)));
}

TEST_F(YourBotsCubitTest, APictureListsTheBotsAgainAndIgnoresAFailedListing) {
    loadNow();
    maker.listing.bots[1].avatar = QStringLiteral("stamp-2");
    runTask(holder.setPicture(QStringLiteral("b2"), QByteArray("jpeg")));
    ASSERT_EQ(holder.state().bots.size(), 2u);
    EXPECT_EQ(holder.state().bots[1].avatar, QStringLiteral("stamp-2"));
    maker.mineError = botsRefusal("INTERNAL");
    runTask(holder.setPicture(QStringLiteral("b2"), QByteArray("jpeg")));
    EXPECT_EQ(holder.state().phase, YourBotsPhase::ready);
}

}  // namespace
}  // namespace kavru::test
