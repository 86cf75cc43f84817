// Who reacted to a message, the lines of the user's bot commands and the
// bots' private answers, on the manual clock.
#include "tests/unit/channel/channel_chat_test_support.h"

#include <gtest/gtest.h>

namespace kavru::channel::test {
namespace {

class ChannelAnswersTest : public ChannelChatTest {
protected:
    void commandSent(const QString& clientCmdId, const QString& command) {
        CommandBot bot;
        bot.userId = QStringLiteral("bot1");
        bot.displayName = QStringLiteral("Dice");
        bloc->add(ChannelChatCommandSent{clientCmdId, bot, command});
        drain();
    }
    void privateAnswer(const QString& channelId, const QString& text) {
        community::PrivateAnswerFrame answer;
        answer.channelId = channelId;
        answer.commandId = QStringLiteral("cmd9");
        answer.botId = QStringLiteral("bot1");
        answer.usedCommand = QStringLiteral("secret");
        answer.text = text;
        bloc->add(ChannelChatPrivateAnswerReceived{answer});
        drain();
    }
    std::vector<QString> askerIds() const {
        std::vector<QString> out;
        for (const auto& line : ready().askerLines) out.push_back(line.clientCmdId);
        return out;
    }
};

TEST_F(ChannelAnswersTest, WhoReactedNamesTheReactorsInTheServicesOrder) {
    history.fill(1, 3);
    history.reactorsOf[2] = {ChannelReactors{QStringLiteral("👍"), {QStringLiteral("b"), QStringLiteral("a")}},
                             ChannelReactors{QStringLiteral("🎉"), {QStringLiteral("me")}}};
    opened();
    const auto tallies = runTask(bloc->whoReacted(2));
    ASSERT_EQ(tallies.size(), 2u);
    EXPECT_EQ(tallies[0].emoji, QStringLiteral("👍"));
    EXPECT_EQ(tallies[0].reactorIds, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_FALSE(tallies[0].count.has_value());
    EXPECT_FALSE(tallies[0].mine.has_value());
    EXPECT_EQ(tallies[1].emoji, QStringLiteral("🎉"));
    // A refusal is the caller's; the rows stay.
    history.reactorsFail = true;
    EXPECT_THROW(runTask(bloc->whoReacted(2)), std::runtime_error);
    EXPECT_EQ(ids(), span(1, 3));
}

TEST_F(ChannelAnswersTest, ACommandLineWaitsFifteenSecondsAndIsDismissedAlone) {
    history.fill(1, 2);
    opened();
    commandSent(QStringLiteral("c1"), QStringLiteral("roll"));
    commandSent(QStringLiteral("c2"), QStringLiteral("flip"));
    EXPECT_EQ(askerIds(), (std::vector<QString>{QStringLiteral("c1"), QStringLiteral("c2")}));
    EXPECT_EQ(ready().askerLines[0].state, community::AskerLineState::waiting);
    clock.advance(community::kAskerFirstDeadlineMs);
    drain();
    EXPECT_EQ(ready().askerLines[0].state, community::AskerLineState::noAnswer);
    bloc->add(ChannelChatAskerLineDismissed{QStringLiteral("c1")});
    drain();
    EXPECT_EQ(askerIds(), (std::vector<QString>{QStringLiteral("c2")}));
    // The lines outlive a reload of the channel.
    reopen();
    EXPECT_EQ(askerIds(), (std::vector<QString>{QStringLiteral("c2")}));
}

TEST_F(ChannelAnswersTest, APrivateAnswerStandsAfterTheRowsUntilDismissed) {
    history.fill(1, 2);
    opened();
    privateAnswer(QStringLiteral("other"), QStringLiteral("not ours"));
    ASSERT_EQ(rows().size(), 2u);
    privateAnswer(QStringLiteral("ch1"), QStringLiteral("4"));
    ASSERT_EQ(rows().size(), 3u);
    const ChannelChatRow answer = rows().back();
    EXPECT_TRUE(answer.privateAnswer);
    EXPECT_FALSE(answer.messageId.has_value());
    EXPECT_FALSE(answer.pending());
    EXPECT_EQ(answer.usedBy, QStringLiteral("me"));
    EXPECT_EQ(answer.usedCommand, QStringLiteral("secret"));
    EXPECT_TRUE(ready().bots.contains(QStringLiteral("bot1")));
    // Reactions never go to it.
    bloc->add(ChannelChatReactRequested{answer, QStringLiteral("👍"), true});
    drain();
    EXPECT_TRUE(socket.sent.empty());
    bloc->add(ChannelChatPrivateAnswerDismissed{answer});
    drain();
    EXPECT_EQ(ids(), span(1, 2));
}

}  // namespace
}  // namespace kavru::channel::test
