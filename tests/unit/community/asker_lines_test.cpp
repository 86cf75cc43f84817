#include "core/community/asker_lines.h"

#include "base/async/completer.h"
#include "base/random/random_source.h"
#include "base/random/uuid.h"
#include "core/network/api_exception.h"
#include "core/network/socket_events.h"
#include "l10n/app_localizations.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kavru::community {
namespace {

CommandBot askerTestBot() {
    CommandBot bot;
    bot.userId = QStringLiteral("bot-1");
    bot.displayName = QStringLiteral("Dice");
    return bot;
}

class AskerLedgerTest : public test::LoopTest {
protected:
    AskerLedger ledger{clock, [this] { ++changes; }};
    int changes = 0;

    // "c1:waiting" for each line, "c1:thinking#cmd" once acked.
    QString listing() const {
        static const char* names[] = {"waiting", "thinking", "noAnswer", "offline", "switchedOff"};
        QStringList parts;
        for (const auto& line : ledger.lines()) {
            QString part = line.clientCmdId + u':' + QString::fromUtf8(names[static_cast<int>(line.state)]);
            if (line.commandId) part += u'#' + *line.commandId;
            parts << part;
        }
        return parts.join(u' ');
    }
};

TEST_F(AskerLedgerTest, ABegunLineWaitsWithTheBotsName) {
    ledger.begin(QStringLiteral("c1"), askerTestBot(), QStringLiteral("roll"));
    ASSERT_EQ(ledger.lines().size(), 1U);
    EXPECT_EQ(ledger.lines()[0], (AskerLine{QStringLiteral("c1"), std::nullopt, QStringLiteral("bot-1"),
                                            QStringLiteral("Dice"), QStringLiteral("roll"), AskerLineState::waiting}));
}

TEST_F(AskerLedgerTest, DeadlinesAfterSendingAndAfterThinking) {
    struct Step {
        const char* what;  // "advance", "thinking", "offline"
        int64_t ms;
        const char* listing;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"15 s without a word", {{"advance", 14'999, "c1:waiting"}, {"advance", 1, "c1:noAnswer"}}},
        {"thinking moves the deadline to 900 s from the frame",
         {{"advance", 10'000, "c1:waiting"},
          {"thinking", 0, "c1:thinking"},
          {"advance", 899'999, "c1:thinking"},
          {"advance", 1, "c1:noAnswer"}}},
        {"a second thinking restarts it",
         {{"thinking", 0, "c1:thinking"},
          {"advance", 600'000, "c1:thinking"},
          {"thinking", 0, "c1:thinking"},
          {"advance", 899'999, "c1:thinking"},
          {"advance", 1, "c1:noAnswer"}}},
        {"thinking after no answer brings it back",
         {{"advance", 15'000, "c1:noAnswer"},
          {"thinking", 0, "c1:thinking"},
          {"advance", 899'999, "c1:thinking"},
          {"advance", 1, "c1:noAnswer"}}},
        {"thinking after offline changes nothing",
         {{"offline", 0, "c1:offline"}, {"thinking", 0, "c1:offline"}, {"advance", 900'000, "c1:offline"}}},
    };
    for (const auto& c : cases) {
        AskerLedger l{clock};
        l.begin(QStringLiteral("c1"), askerTestBot(), QStringLiteral("roll"));
        for (const auto& step : c.steps) {
            const QString what = QString::fromUtf8(step.what);
            if (what == u"advance") clock.advance(step.ms);
            if (what == u"thinking") l.stateReceived(QStringLiteral("c1"), AskerLineState::thinking);
            if (what == u"offline") l.stateReceived(QStringLiteral("c1"), AskerLineState::offline);
            ASSERT_EQ(l.lines().size(), 1U) << c.name;
            static const char* names[] = {"waiting", "thinking", "noAnswer", "offline", "switchedOff"};
            EXPECT_EQ(QStringLiteral("c1:") + QString::fromUtf8(names[static_cast<int>(l.lines()[0].state)]),
                      QString::fromUtf8(step.listing))
                << c.name << " / " << step.what << " " << step.ms;
        }
    }
}

TEST_F(AskerLedgerTest, AcksStatesAnswersRefusalsAndDismissals) {
    struct Event {
        const char* kind;  // begin, ack, state, answer, refuse, dismiss
        const char* id;
        const char* other;  // the command id, or the state
        bool changed;
        const char* listing;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"ack then answer",
         {{"begin", "c1", "", true, "c1:waiting"},
          {"ack", "c1", "k1", true, "c1:waiting#k1"},
          {"answer", "", "k1", true, ""}}},
        {"answer before its ack: the ack drops the line",
         {{"begin", "c1", "", true, "c1:waiting"},
          {"answer", "", "k1", false, "c1:waiting"},
          {"ack", "c1", "k1", true, ""}}},
        {"an ack for an unknown line",
         {{"begin", "c1", "", true, "c1:waiting"}, {"ack", "zz", "k1", false, "c1:waiting"}}},
        {"a repeated state still counts as a change",
         {{"begin", "c1", "", true, "c1:waiting"},
          {"state", "c1", "offline", true, "c1:offline"},
          {"state", "c1", "offline", true, "c1:offline"}}},
        {"states of one line leave the other",
         {{"begin", "c1", "", true, "c1:waiting"},
          {"begin", "c2", "", true, "c1:waiting c2:waiting"},
          {"state", "c2", "switchedOff", true, "c1:waiting c2:switchedOff"},
          {"state", "c1", "noAnswer", true, "c1:noAnswer c2:switchedOff"}}},
        {"refusal and dismissal drop only their line",
         {{"begin", "c1", "", true, "c1:waiting"},
          {"begin", "c2", "", true, "c1:waiting c2:waiting"},
          {"begin", "c3", "", true, "c1:waiting c2:waiting c3:waiting"},
          {"refuse", "c2", "", true, "c1:waiting c3:waiting"},
          {"refuse", "c2", "", false, "c1:waiting c3:waiting"},
          {"dismiss", "c1", "", true, "c3:waiting"}}},
        {"an answer without a command id",
         {{"begin", "c1", "", true, "c1:waiting"}, {"answer", "", "", false, "c1:waiting"}}},
    };
    for (const auto& c : cases) {
        AskerLedger l{clock};
        for (const auto& e : c.events) {
            const QString kind = QString::fromUtf8(e.kind);
            const QString id = QString::fromUtf8(e.id);
            const QString other = QString::fromUtf8(e.other);
            bool changed = true;
            if (kind == u"begin") l.begin(id, askerTestBot(), QStringLiteral("roll"));
            if (kind == u"ack") changed = l.acked(id, other);
            if (kind == u"answer") changed = l.answered(other.isEmpty() ? std::nullopt : std::optional(other));
            if (kind == u"refuse") changed = l.refused(id);
            if (kind == u"dismiss") changed = l.dismissed(id);
            if (kind == u"state") {
                const AskerLineState state = other == u"offline"       ? AskerLineState::offline
                                             : other == u"switchedOff" ? AskerLineState::switchedOff
                                                                       : AskerLineState::noAnswer;
                changed = l.stateReceived(id, state);
            }
            static const char* names[] = {"waiting", "thinking", "noAnswer", "offline", "switchedOff"};
            QStringList parts;
            for (const auto& line : l.lines()) {
                QString part = line.clientCmdId + u':' + QString::fromUtf8(names[static_cast<int>(line.state)]);
                if (line.commandId) part += u'#' + *line.commandId;
                parts << part;
            }
            EXPECT_EQ(changed, e.changed) << c.name << " / " << e.kind << " " << e.id;
            EXPECT_EQ(parts.join(u' '), QString::fromUtf8(e.listing)) << c.name << " / " << e.kind << " " << e.id;
        }
    }
}

TEST_F(AskerLedgerTest, EndedAndAnsweredLinesStopTheirDeadline) {
    ledger.begin(QStringLiteral("c1"), askerTestBot(), QStringLiteral("roll"));
    ledger.begin(QStringLiteral("c2"), askerTestBot(), QStringLiteral("roll"));
    ledger.acked(QStringLiteral("c2"), QStringLiteral("k2"));
    ledger.stateReceived(QStringLiteral("c1"), AskerLineState::offline);
    ledger.answered(QStringLiteral("k2"));
    EXPECT_EQ(listing(), QStringLiteral("c1:offline"));
    EXPECT_EQ(clock.msUntilNextTimer(), -1);
}

TEST_F(AskerLedgerTest, TheLast256AnsweredIdsAreRemembered) {
    ledger.begin(QStringLiteral("old"), askerTestBot(), QStringLiteral("roll"));
    ledger.begin(QStringLiteral("recent"), askerTestBot(), QStringLiteral("roll"));
    ledger.answered(QStringLiteral("k-0"));
    for (int i = 1; i <= 256; ++i) ledger.answered(QStringLiteral("k-%1").arg(i));
    // k-0 was pushed out by 256 newer answers; k-1 is still remembered.
    ledger.acked(QStringLiteral("old"), QStringLiteral("k-0"));
    ledger.acked(QStringLiteral("recent"), QStringLiteral("k-1"));
    EXPECT_EQ(listing(), QStringLiteral("old:waiting#k-0"));
}

TEST_F(AskerLedgerTest, EveryChangeIsAnnouncedAlsoADeadlineAndNothingAfterClose) {
    ledger.begin(QStringLiteral("c1"), askerTestBot(), QStringLiteral("roll"));
    const int afterBegin = changes;
    clock.advance(kAskerFirstDeadlineMs);
    EXPECT_GT(changes, afterBegin);
    ledger.begin(QStringLiteral("c2"), askerTestBot(), QStringLiteral("roll"));
    ledger.close();
    const int atClose = changes;
    clock.advance(kAskerFirstDeadlineMs);
    EXPECT_FALSE(ledger.dismissed(QStringLiteral("c1")));
    EXPECT_EQ(changes, atClose);
    EXPECT_EQ(listing(), QStringLiteral("c1:noAnswer c2:waiting"));
}

TEST(AskerLineText, FiveSentencesInBothLanguages) {
    struct Case {
        AskerLineState state;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        {AskerLineState::waiting, "Waiting for Dice %1… /roll", "Dice %1 bekleniyor… /roll"},
        {AskerLineState::thinking, "Dice %1 is thinking…", "Dice %1 düşünüyor…"},
        {AskerLineState::noAnswer, "Dice %1 didn't answer.", "Dice %1 yanıt vermedi."},
        {AskerLineState::offline, "Dice %1 is offline. Try again later.",
         "Dice %1 çevrimdışı. Daha sonra tekrar dene."},
        {AskerLineState::switchedOff, "Dice %1 is switched off.", "Dice %1 kapatıldı."},
    };
    const AppLocalizationsEn en;
    const AppLocalizationsTr tr;
    for (const auto& c : cases) {
        // A bot name holding a marker is shown as it is.
        const AskerLine line{QStringLiteral("c"),       std::nullopt,           QStringLiteral("b"),
                             QStringLiteral("Dice %1"), QStringLiteral("roll"), c.state};
        EXPECT_EQ(askerLineText(en, line), QString::fromUtf8(c.en));
        EXPECT_EQ(askerLineText(tr, line), QString::fromUtf8(c.tr));
    }
}

TEST(CommandFrames, ReadsAcksStatesPrivateAnswersAndRefusals) {
    EXPECT_TRUE(readCommandAck(Json{{"client_cmd_id", "c"}, {"command_id", "k"}}));
    EXPECT_FALSE(readCommandAck(Json{{"client_cmd_id", "c"}, {"command_id", 5}}));
    EXPECT_FALSE(readCommandAck(Json::array()));
    struct StateCase {
        const char* text;
        std::optional<AskerLineState> state;
    };
    const StateCase states[] = {{"thinking", AskerLineState::thinking},
                                {"no_answer", AskerLineState::noAnswer},
                                {"offline", AskerLineState::offline},
                                {"switched_off", AskerLineState::switchedOff},
                                {"waiting", std::nullopt},
                                {"", std::nullopt}};
    for (const auto& c : states) {
        const auto frame = readCommandState(Json{{"client_cmd_id", "c"}, {"state", c.text}});
        EXPECT_EQ(frame ? std::optional(frame->state) : std::nullopt, c.state) << c.text;
    }
    const Json answer{{"channel_id", "ch"},     {"command_id", "k"}, {"bot_id", "b"},
                      {"used_command", "roll"}, {"text", "4"},       {"server_ts", 1700000000000}};
    const auto read = readPrivateAnswer(answer);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->serverTs, 1700000000000);
    EXPECT_EQ(read->usedCommand, QStringLiteral("roll"));
    for (const char* field : {"channel_id", "command_id", "bot_id", "used_command", "text"}) {
        Json broken = answer;
        broken[field] = 1;
        EXPECT_FALSE(readPrivateAnswer(broken)) << field;
    }
    Json noTime = answer;
    noTime.erase("server_ts");
    EXPECT_FALSE(readPrivateAnswer(noTime)->serverTs);
    EXPECT_FALSE(readCommandRefusal(Json{{"client_cmd_id", ""}, {"code", "rate_limited"}}));
    EXPECT_FALSE(readCommandRefusal(Json{{"client_msg_id", "m"}, {"code", "rate_limited"}}));
    const auto refusal = readCommandRefusal(Json{{"client_cmd_id", "c"}, {"client_msg_id", "m"}});
    ASSERT_TRUE(refusal);
    EXPECT_FALSE(refusal->code);
}

TEST(CommandFrames, RefusalTexts) {
    const AppLocalizationsEn en;
    const AppLocalizationsTr tr;
    EXPECT_EQ(commandRefusalText(QStringLiteral("rate_limited"))(en),
              QStringLiteral("Slow down — try again in a few seconds."));
    EXPECT_EQ(commandRefusalText(QStringLiteral("rate_limited"))(tr),
              QStringLiteral("Biraz yavaşla — birkaç saniye sonra tekrar dene."));
    EXPECT_EQ(commandRefusalText(std::nullopt)(en), QStringLiteral("Something went wrong. Try again."));
    EXPECT_EQ(commandRefusalText(QStringLiteral("no_such_code"))(en),
              QStringLiteral("Something went wrong. Try again."));
}

class CommandMenuRefresherTest : public test::LoopTest {
protected:
    std::vector<Completer<std::vector<CommandBot>>> pending;
    std::vector<std::vector<CommandBot>> applied;
    CommandMenuRefresher refresher{[this]() -> QCoro::Task<std::vector<CommandBot>> {
                                       pending.emplace_back();
                                       return pending.back().future();
                                   },
                                   [this](const std::vector<CommandBot>& bots) { applied.push_back(bots); }};
};

TEST_F(CommandMenuRefresherTest, TriggersDuringARequestMakeOneMoreRun) {
    refresher.refresh();
    refresher.refresh();
    refresher.refresh();
    refresher.refresh();
    ASSERT_EQ(pending.size(), 1U);
    EXPECT_TRUE(refresher.inFlight());
    pending[0].complete({askerTestBot()});
    drain();
    ASSERT_EQ(pending.size(), 2U);
    pending[1].complete({});
    drain();
    EXPECT_EQ(pending.size(), 2U);
    EXPECT_FALSE(refresher.inFlight());
    ASSERT_EQ(applied.size(), 2U);
    EXPECT_EQ(applied[0].size(), 1U);
    EXPECT_TRUE(refresher.lastCommandBots().empty());
}

TEST_F(CommandMenuRefresherTest, AFailedReadKeepsTheLastMenu) {
    refresher.refresh();
    pending[0].complete({askerTestBot()});
    drain();
    refresher.refresh();
    pending[1].fail(std::make_exception_ptr(ApiException(QStringLiteral("down"), 503)));
    drain();
    EXPECT_FALSE(refresher.inFlight());
    EXPECT_EQ(applied.size(), 1U);
    ASSERT_EQ(refresher.lastCommandBots().size(), 1U);
    refresher.refresh();
    EXPECT_EQ(pending.size(), 3U);
}

TEST_F(CommandMenuRefresherTest, AfterCloseNothingIsAppliedOrAskedAgain) {
    refresher.refresh();
    refresher.refresh();
    refresher.close();
    pending[0].complete({askerTestBot()});
    drain();
    refresher.refresh();
    EXPECT_EQ(pending.size(), 1U);
    EXPECT_TRUE(applied.empty());
}

TEST_F(AskerLedgerTest, UsingACommandBeginsItsLineOnlyWhenTheFrameWentOut) {
    SeededRandom random(7);
    BotCommand roll;
    roll.name = QStringLiteral("roll");
    QString sentId;
    const auto sent = useCommand(ledger, random, askerTestBot(), roll, [&](const QString& id) { sentId = id; });
    EXPECT_FALSE(sent);
    ASSERT_EQ(ledger.lines().size(), 1U);
    EXPECT_TRUE(isUuid(sentId));
    EXPECT_EQ(ledger.lines()[0].clientCmdId, sentId);
    EXPECT_EQ(ledger.lines()[0].command, QStringLiteral("roll"));

    const auto failed = useCommand(ledger, random, askerTestBot(), roll,
                                   [](const QString&) { throw std::runtime_error("WebSocket not connected"); });
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)(AppLocalizationsEn()), QStringLiteral("Something went wrong. Try again."));
    EXPECT_EQ(ledger.lines().size(), 1U);
}

}  // namespace
}  // namespace kavru::community
