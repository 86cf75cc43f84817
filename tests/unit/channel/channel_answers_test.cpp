// Who reacted to a message, the lines of the user's bot commands and the
// bots' private answers, on the manual clock.
#include "tests/unit/channel/channel_chat_test_support.h"

#include <gtest/gtest.h>

namespace kavru::channel::test {
namespace {

// Drives the channel's state holder through its events and the fake socket, then reads the outcome
// from ready(). The helpers that add an event also drain the loop, so the state can be checked on
// the next line. Those that read throw by way of ready() while the channel is not loaded.
class ChannelAnswersTest : public ChannelChatTest {
protected:
    // Reports a command as already sent, without building a draft or a frame; requestRoll() takes
    // the longer way through both. The bot carries only its id and name, which is enough for a
    // line.
    void commandSent(const QString& clientCmdId, const QString& command) {
        CommandBot bot;
        bot.userId = QStringLiteral("bot1");
        bot.displayName = QStringLiteral("Dice");
        bloc->add(ChannelChatCommandSent{clientCmdId, bot, command});
        drain();
    }
    // Adds the answer event straight to the holder, past the socket; later tests send the same
    // kind of answer as a frame through community(). No acknowledgement in these tests names cmd9,
    // so the answer belongs to no command line.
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
    // A bot with one command, roll, whose single blank takes a whole number. The true marks the
    // blank as required, which the test of commands that cannot go out relies on.
    static CommandBot answersDice() {
        CommandBot bot;
        bot.userId = QStringLiteral("bot1");
        bot.displayName = QStringLiteral("Dice");
        bot.commands = {
            BotCommand{QStringLiteral("roll"),
                       QStringLiteral("Roll a die"),
                       std::nullopt,
                       {CommandBlank{QStringLiteral("sides"), QString(), BlankKind::wholeNumber, true, {}}}}};
        return bot;
    }
    // "/roll" with its blank typed as given; answers the client command id
    // it went under, or empty when nothing went out.
    QString requestRoll(const QString& sides = QStringLiteral("20")) {
        // Each call of answersDice() builds a new bot, so one local supplies both the bot and its
        // command to the draft.
        const CommandBot bot = answersDice();
        CommandDraft draft(bot, bot.commands[0]);
        // With no text given the blank stays untouched instead of being filled with an empty
        // value. withText() returns the changed draft, so the result has to be assigned back.
        if (!sides.isEmpty()) draft = draft.withText(QStringLiteral("sides"), sides);
        // Growth of the list is what counts, not whether it holds anything: frames from earlier
        // calls stay in it, and a request that sent nothing would otherwise return the id of the
        // one before.
        const auto before = socket.sent.size();
        bloc->add(ChannelChatCommandRequested{draft});
        drain();
        return socket.sent.size() > before ? socket.sent.back().clientMsgId : QString();
    }
    // Compared as a whole list, so an empty result says that the line has ended, not merely
    // changed its state.
    std::vector<community::AskerLineState> askerStates() const {
        std::vector<community::AskerLineState> out;
        for (const auto& line : ready().askerLines) out.push_back(line.state);
        return out;
    }
    // commandBots is reached through a dereference and must hold a menu when this is called;
    // hasCommands() is the question to ask when there may be none.
    std::vector<QString> menuBots() const {
        std::vector<QString> out;
        for (const CommandBot& bot : *ready().commandBots) out.push_back(bot.userId);
        return out;
    }
};

TEST_F(ChannelAnswersTest, WhoReactedNamesTheReactorsInTheServicesOrder) {
    history.fill(1, 3);
    // With b before a, any sorting on the way through would break the comparison below.
    history.reactorsOf[2] = {ChannelReactors{QStringLiteral("👍"), {QStringLiteral("b"), QStringLiteral("a")}},
                             ChannelReactors{QStringLiteral("🎉"), {QStringLiteral("me")}}};
    opened();
    // The result goes to the caller through a task and not into the state, so runTask drives it to
    // its end and a failed read comes back as an exception.
    const auto tallies = runTask(bloc->whoReacted(2));
    ASSERT_EQ(tallies.size(), 2u);
    EXPECT_EQ(tallies[0].emoji, QStringLiteral("👍"));
    EXPECT_EQ(tallies[0].reactorIds, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    // This read gives names only. An unset count or own mark means "not told", which differs from
    // 0 or false.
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
    // Steps exactly to the first deadline, so the line must have turned by that moment and not a
    // tick later. Time stands still on the manual clock until it is advanced.
    clock.advance(community::kAskerFirstDeadlineMs);
    drain();
    EXPECT_EQ(ready().askerLines[0].state, community::AskerLineState::noAnswer);
    // Dismissal goes by client command id: c2 stays although it was sent at the same clock time as
    // c1.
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
    // The holder was made for ch1, so an answer that names another channel must leave the two rows
    // as they are.
    privateAnswer(QStringLiteral("other"), QStringLiteral("not ours"));
    ASSERT_EQ(rows().size(), 2u);
    privateAnswer(QStringLiteral("ch1"), QStringLiteral("4"));
    ASSERT_EQ(rows().size(), 3u);
    // A copy, because rows() refers into the current state and this row is handed back in later
    // events.
    const ChannelChatRow answer = rows().back();
    EXPECT_TRUE(answer.privateAnswer);
    // A missing message id alone does not make a row pending: this one waits for nothing from the
    // service.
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
    // ids() gives 0 for a row without a message id, so an answer left behind would show here as 1,
    // 2, 0.
    EXPECT_EQ(ids(), span(1, 2));
}

TEST_F(ChannelAnswersTest, ARequestedCommandGoesOutWithItsBlanksAndWaitsAtOnce) {
    history.fill(1, 2);
    opened();
    const QString id = requestRoll();
    ASSERT_FALSE(id.isEmpty());
    // Refers to the last frame in the fake's list, so send nothing more while it is in use.
    const auto& sent = socket.sent.back();
    EXPECT_EQ(sent.type, QStringLiteral("command_use"));
    EXPECT_EQ(sent.botId, QStringLiteral("bot1"));
    EXPECT_EQ(sent.text, QStringLiteral("roll"));
    // The blank was typed as the text 20 and goes out as the JSON number 20, converted by its
    // whole-number kind.
    EXPECT_EQ(sent.blanks, (Json{{"sides", 20}}));
    // No acknowledgement has come yet: the line is known by its client id alone and already waits.
    EXPECT_EQ(askerIds(), (std::vector<QString>{id}));
    EXPECT_EQ(ready().askerLines[0].botName, QStringLiteral("Dice"));
    EXPECT_EQ(ready().askerLines[0].state, community::AskerLineState::waiting);
    EXPECT_TRUE(errorText().isEmpty());
}

TEST_F(ChannelAnswersTest, ACommandThatCannotGoOutLeavesNoLine) {
    struct Case {
        const char* name;
        bool loading;
        const char* sides;
        bool connected;
        const char* error;
    };
    // The first two cases stop at the draft, the third at a channel that is not ready yet, and the
    // last at the socket, where the user is told to try again.
    for (const Case& c : {Case{"a required blank missing", false, "", true, ""},
                          Case{"a blank that does not convert", false, "many", true, ""},
                          Case{"the channel still loading", true, "20", true, ""},
                          Case{"the socket down", false, "20", false, "Something went wrong. Try again."}}) {
        SCOPED_TRACE(c.name);
        history.fill(1, 2);
        // Must be set before the opening: holding the first page back is what keeps the channel
        // loading when the command is requested.
        history.hold = c.loading;
        make();
        bloc->add(ChannelChatOpened{});
        drain();
        // The connection drops only after the opening, so the case is about the command and not
        // about a failed load.
        socket.connected = c.connected;
        socket.sent.clear();
        requestRoll(QString::fromUtf8(c.sides));
        EXPECT_TRUE(socket.sent.empty());
        // ready() throws while the channel loads, so the held pages are let go before the state is
        // read. hold is cleared first so that a read started meanwhile goes through.
        history.hold = false;
        while (!history.held.empty()) history.release();
        drain();
        EXPECT_TRUE(ready().askerLines.empty());
        EXPECT_EQ(errorText(), QString::fromUtf8(c.error));
        // The next pass makes a new holder over the same fakes, so this one is closed and the
        // socket put back up.
        bloc->close();
        socket.connected = true;
    }
}

TEST_F(ChannelAnswersTest, CommandFramesMoveTheLineAndAnAnswerEndsIt) {
    struct Case {
        const char* name;
        bool acked;
        // Sends the frame under test. The argument is the client command id, which only the state
        // frames use; the answers go by the service's command id.
        std::function<void(const QString&)> frame;
        std::vector<community::AskerLineState> states;
        bool privateRow;
    };
    using State = community::AskerLineState;
    // An answer names its command by command_id, which the line learns only from the
    // acknowledgement.
    const auto publicAnswer = [this](const QString&) {
        Json m = messageFrame(3, QStringLiteral("bot1"));
        m["command_id"] = "cmd1";
        community(CommunityFrame::channelMessage, m);
    };
    // Inside this test the name hides the fixture's privateAnswer(). The returned closure keeps
    // the channel pointer, which is a string literal and so outlives the call.
    const auto privateAnswer = [this](const char* channel) {
        return [this, channel](const QString&) {
            community(CommunityFrame::commandPrivateAnswer, Json{{"channel_id", channel},
                                                                 {"command_id", "cmd1"},
                                                                 {"bot_id", "bot1"},
                                                                 {"used_command", "roll"},
                                                                 {"text", "17"}});
        };
    };
    // State frames carry the client id, so they reach the line even before the acknowledgement.
    const auto state = [this](const char* value) {
        return [this, value](const QString& id) {
            community(CommunityFrame::commandState, Json{{"client_cmd_id", id.toStdString()}, {"state", value}});
        };
    };
    // The two public answers send the same frame: after the ack cmd1 is known and the line ends,
    // before it the line goes on waiting. For ch2 the command id matches, yet the channel does
    // not, so the line stays and no row appears.
    for (const Case& c : {
             Case{"thinking", false, state("thinking"), {State::thinking}, false},
             Case{"offline", false, state("offline"), {State::offline}, false},
             Case{"an unknown state", false, state("sleeping"), {State::waiting}, false},
             Case{"a public answer", true, publicAnswer, {}, false},
             Case{"a public answer before the ack", false, publicAnswer, {State::waiting}, false},
             Case{"a private answer", true, privateAnswer("ch1"), {}, true},
             Case{"another channel's private answer", true, privateAnswer("ch2"), {State::waiting}, false},
         }) {
        SCOPED_TRACE(c.name);
        history.fill(1, 2);
        opened();
        const QString id = requestRoll();
        if (c.acked) answer(AnswerFrame::commandAck, Json{{"client_cmd_id", id.toStdString()}, {"command_id", "cmd1"}});
        c.frame(id);
        EXPECT_EQ(askerStates(), c.states);
        const bool privateRow = !rows().empty() && rows().back().privateAnswer;
        EXPECT_EQ(privateRow, c.privateRow);
        if (privateRow) {
            EXPECT_EQ(rows().back().text, QStringLiteral("17"));
        }
        bloc->close();
    }
}

// A bot may answer before the service's acknowledgement names the
// command: the line ends when the acknowledgement comes.
TEST_F(ChannelAnswersTest, AnAnswerBeforeItsAckEndsTheLineAtTheAck) {
    for (const bool privately : {false, true}) {
        SCOPED_TRACE(privately ? "private" : "public");
        history.fill(1, 2);
        opened();
        const QString id = requestRoll();
        if (privately) {
            community(CommunityFrame::commandPrivateAnswer, Json{{"channel_id", "ch1"},
                                                                 {"command_id", "cmd1"},
                                                                 {"bot_id", "bot1"},
                                                                 {"used_command", "roll"},
                                                                 {"text", "4"}});
        } else {
            Json m = messageFrame(3, QStringLiteral("bot1"));
            m["command_id"] = "cmd1";
            community(CommunityFrame::channelMessage, m);
        }
        // The answer names cmd1, which no line holds yet, so the line must still stand.
        EXPECT_EQ(askerIds(), (std::vector<QString>{id}));
        // No second answer follows. The line can end here only because the holder remembered that
        // cmd1 was answered before this frame tied it to the client id.
        answer(AnswerFrame::commandAck, Json{{"client_cmd_id", id.toStdString()}, {"command_id", "cmd1"}});
        EXPECT_TRUE(askerIds().empty());
        bloc->close();
    }
}

TEST_F(ChannelAnswersTest, ARefusedCommandDropsItsLineAndSaysWhy) {
    struct Case {
        const char* code;
        const char* language;
        const char* text;
    };
    for (const Case& c : {Case{"rate_limited", "en", "Slow down — try again in a few seconds."},
                          Case{"rate_limited", "tr", "Biraz yavaşla — birkaç saniye sonra tekrar dene."},
                          Case{"", "en", "Something went wrong. Try again."}}) {
        SCOPED_TRACE(std::string(c.code) + " " + c.language);
        history.fill(1, 2);
        opened();
        const QString id = requestRoll();
        // A second line in flight shows that a refusal takes away only the one it names.
        const QString other = requestRoll();
        // A refusal of a command this channel does not hold shows nothing.
        answer(AnswerFrame::refused, Json{{"client_cmd_id", "elsewhere"}, {"code", "rate_limited"}});
        EXPECT_TRUE(errorText().isEmpty());
        // The line is found by client_cmd_id although a client_msg_id stands beside it.
        Json refusal{{"client_cmd_id", id.toStdString()}, {"client_msg_id", "m-1"}};
        // Added only when the case has a code, so the key can be missing from the frame
        // altogether.
        if (*c.code) refusal["code"] = c.code;
        answer(AnswerFrame::refused, refusal);
        EXPECT_EQ(askerIds(), (std::vector<QString>{other}));
        EXPECT_EQ(errorText(c.language), QString::fromUtf8(c.text));
        bloc->close();
    }
}

TEST_F(ChannelAnswersTest, ManagingOthersMessagesFollowsTheRightsWhileOpen) {
    history.fill(1, 2);
    opened();
    // A copy of a row the user did not send, so whether it can be deleted hangs on the right
    // alone.
    const ChannelChatRow peers = rows().front();
    // opened() starts without the right; it is granted and then taken away with no reopening in
    // between.
    for (const bool canManage : {true, false}) {
        bloc->add(ChannelChatRightsChanged{canManage});
        drain();
        EXPECT_EQ(ready().canDelete(peers), canManage);
    }
}

TEST_F(ChannelAnswersTest, TheMenuIsReadOnOpeningAndAgainWhenTheServerSaysItChanged) {
    history.fill(1, 2);
    history.menu = {answersDice()};
    opened();
    EXPECT_EQ(menuBots(), (std::vector<QString>{QStringLiteral("bot1")}));
    EXPECT_TRUE(ready().hasCommands());
    CommandBot poll;
    poll.userId = QStringLiteral("bot2");
    history.menu = {answersDice(), poll};
    // The holder belongs to s1, so word of s2 starts no read and bot2 stays out although the fake
    // already offers it.
    community(CommunityFrame::botCommandsChanged, Json{{"server_id", "s2"}});
    EXPECT_EQ(menuBots(), (std::vector<QString>{QStringLiteral("bot1")}));
    community(CommunityFrame::botCommandsChanged, Json{{"server_id", "s1"}});
    EXPECT_EQ(menuBots(), (std::vector<QString>{QStringLiteral("bot1"), QStringLiteral("bot2")}));
    // A failed read keeps the last menu, also for the next opening.
    history.menuFails = true;
    // Reads fail from here on, so the two bots expected below can come only from the menu the
    // holder kept.
    reconnect();
    reopen();
    EXPECT_EQ(menuBots(), (std::vector<QString>{QStringLiteral("bot1"), QStringLiteral("bot2")}));
    history.menuFails = false;
    history.menu = {};
    // A change of permissions in the server also leads to a new read. This one succeeds with an
    // empty menu, which replaces the kept one, unlike a failed read.
    community(CommunityFrame::serverPermissionsChanged, Json{{"server_id", "s1"}});
    EXPECT_FALSE(ready().hasCommands());
}

}  // namespace
}  // namespace kavru::channel::test
