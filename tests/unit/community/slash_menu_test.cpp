/*
 * Exercises the slash-command menu from the composer's text to the picked command.
 * activeSlashQuery turns the text into an optional query, which slashMenuGroups and pickedByTyping
 * match against a list of bots; ChannelSlashMenuState takes the same bots and text through update
 * before it answers handleKey, rowCount and highlight. The matching tests are tables over one
 * fixed pair of bots, with the groups flattened into strings so that order and grouping are
 * compared at once. The state tests depend on the order of calls, since highlights and a dismissal
 * carry over from one update to the next.
 */
#include "core/community/slash_menu.h"

#include <gtest/gtest.h>

namespace kavru::community {
namespace {

BotCommand slashTestCommand(const char* name) {
    BotCommand command;
    command.name = QString::fromUtf8(name);
    return command;
}

// The bot's state is left at its default; a test that needs a bot which is not connected sets it
// afterwards.
CommandBot slashTestBot(const char* id, const char* username, const char* displayName,
                        std::initializer_list<const char*> commands) {
    CommandBot bot;
    bot.userId = QString::fromUtf8(id);
    bot.username = QString::fromUtf8(username);
    bot.displayName = QString::fromUtf8(displayName);
    for (const char* name : commands) bot.commands.push_back(slashTestCommand(name));
    return bot;
}

// dice: roll, flip; helper ("İnce Yardımcı"): roll, info, secret.
std::vector<CommandBot> slashTestBots() {
    // Both bots have a command named roll, so that name alone does not settle which bot is meant;
    // flip, info and secret each belong to one bot.
    return {slashTestBot("b1", "dice", "Dice Bot", {"roll", "flip"}),
            slashTestBot("b2", "helper", "İnce Yardımcı", {"roll", "info", "secret"})};
}

// "b1:roll b1:flip | b2:roll" for the groups.
QString slashTestListing(const std::vector<SlashMenuGroup>& groups) {
    // The bot id is repeated before each command, so a command under the wrong bot shows in the
    // comparison. No groups give an empty string, the listing expected when nothing matches.
    QStringList parts;
    for (const auto& group : groups) {
        QStringList names;
        for (const auto& command : group.commands) names << group.bot.userId + u':' + command.name;
        parts << names.join(u' ');
    }
    return parts.join(QStringLiteral(" | "));
}

// The command runs up to the first blank, and the rest starts after the blanks that follow it:
// "/roll   20 d6" gives roll and "20 d6", with the inner blank kept. The slash must be the very
// first character.
TEST(SlashQuery, ReadsTheWholeTextAndItsKey) {
    struct Case {
        const char* text;
        // False when the text gives no query; the columns after it are then not checked.
        bool some;
        const char* command;
        bool blank;
        const char* rest;
        // The command text, with = in front once a blank is typed. What follows the blank does not
        // change it: "/roll " and "/roll\t20" both give "=roll".
        const char* key;
    };
    const Case cases[] = {
        {"/", true, "", false, "", ""},
        {"/ro", true, "ro", false, "", "ro"},
        {"/roll ", true, "roll", true, "", "=roll"},
        {"/roll   20 d6", true, "roll", true, "20 d6", "=roll"},
        {"/roll\t20", true, "roll", true, "20", "=roll"},
        {"hello /roll", false, "", false, "", ""},
        {" /roll", false, "", false, "", ""},
        {"", false, "", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto query = activeSlashQuery(QString::fromUtf8(c.text));
        ASSERT_EQ(query.has_value(), c.some) << c.text;
        // The checks below dereference the query, and a text that rightly gives none has nothing
        // more to compare.
        if (!query) continue;
        EXPECT_EQ(query->commandText, QString::fromUtf8(c.command)) << c.text;
        EXPECT_EQ(query->blankTyped, c.blank) << c.text;
        EXPECT_EQ(query->rest, QString::fromUtf8(c.rest)) << c.text;
        EXPECT_EQ(query->key(), QString::fromUtf8(c.key)) << c.text;
    }
}

// Before a blank, the text is compared with the start of the username, of each word of the display
// name and of each command name. A bot found by its own name lists all its commands, otherwise
// only the matching ones: "/h" finds helper, so roll, info and secret are listed though none
// starts with h. After a blank the whole command name must match, still without regard to case.
TEST(SlashMenuGroups, MatchesByBotNameCommandPrefixAndExactNameOnceABlankIsTyped) {
    struct Case {
        const char* text;
        const char* listing;
    };
    const Case cases[] = {
        {"/", "b1:roll b1:flip | b2:roll b2:info b2:secret"},
        {"/di", "b1:roll b1:flip"},              // the username's start: all its commands
        {"/bo", "b1:roll b1:flip"},              // a word of the display name
        {"/ot", ""},                             // inside a word: nothing
        {"/ro", "b1:roll | b2:roll"},            // command names
        {"/RO", "b1:roll | b2:roll"},            // folded
        {"/h", "b2:roll b2:info b2:secret"},     // username
        {"/ince", "b2:roll b2:info b2:secret"},  // İ folds to i
        {"/INCE", "b2:roll b2:info b2:secret"},  // I folds to i
        {"/ınce", "b2:roll b2:info b2:secret"},  // dotless ı folds to i
        {"/yard", "b2:roll b2:info b2:secret"},  // the second word of the display name
        {"/INFO", "b2:info"},                    // upper case finds the lower-case name
        {"/roll ", "b1:roll | b2:roll"},         // exact name
        {"/di ", ""},                            // a blank typed: only the exact name
        {"/secret 5", "b2:secret"},
        {"/Secret ", "b2:secret"},
    };
    for (const auto& c : cases) {
        const auto query = activeSlashQuery(QString::fromUtf8(c.text));
        ASSERT_TRUE(query) << c.text;
        EXPECT_EQ(slashTestListing(slashMenuGroups(slashTestBots(), *query)), QString::fromUtf8(c.listing)) << c.text;
    }
}

// "/flip 3" picks b1:flip because dice alone has flip. "/roll " picks nothing, as the text can't
// tell the two bots apart.
TEST(SlashMenuGroups, PickedByTypingOnlyForOneCommandOfOneBotAfterABlank) {
    struct Case {
        const char* text;
        const char* picked;  // "bot:command" or ""
    };
    const Case cases[] = {
        {"/secret", ""},                                                    // no blank yet
        {"/secret ", "b2:secret"}, {"/flip 3", "b1:flip"}, {"/roll ", ""},  // two bots have it
        {"/nothing ", ""},
    };
    for (const auto& c : cases) {
        const auto query = activeSlashQuery(QString::fromUtf8(c.text));
        ASSERT_TRUE(query) << c.text;
        const auto pick = pickedByTyping(slashTestBots(), *query);
        // A missing pick becomes an empty string, so the table can expect it as "".
        const QString got = pick ? pick->bot.userId + u':' + pick->command.name : QString();
        EXPECT_EQ(got, QString::fromUtf8(c.picked)) << c.text;
    }
}

TEST(SlashMenuGroups, BotHeadingsNameTheStateOfBotsThatAreNotConnected) {
    const AppLocalizationsEn en;
    const AppLocalizationsTr tr;
    EXPECT_EQ(commandBotStateText(en, CommandBotState::connected), QString());
    EXPECT_EQ(commandBotStateText(en, CommandBotState::offline), QStringLiteral("offline"));
    EXPECT_EQ(commandBotStateText(tr, CommandBotState::offline), QStringLiteral("çevrimdışı"));
    EXPECT_EQ(commandBotStateText(en, CommandBotState::switchedOff), QStringLiteral("switched off"));
    EXPECT_EQ(commandBotStateText(tr, CommandBotState::switchedOff), QStringLiteral("kapatıldı"));
    // A switched-off bot's commands are still offered.
    auto bots = slashTestBots();
    bots[0].state = CommandBotState::switchedOff;
    ChannelSlashMenuState state;
    // No name but the command flip starts with fl, so it is the sole row and already highlighted
    // when Return comes.
    state.update(bots, QStringLiteral("/fl"));
    // The arguments are the key, whether this is its release, and whether Enter sends in this
    // composer.
    const auto pick = state.handleKey(Qt::Key_Return, false, true).pick;
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->command.name, QStringLiteral("flip"));
}

// Rows are counted across the groups: two Downs pass both commands of b1 and land on b2:roll. With
// five rows, Up from 0 gives 4 and five Downs come back to 0.
TEST(ChannelSlashMenuState, ArrowsWrapAndEnterOrTabPicksTheHighlightedRow) {
    struct Case {
        std::vector<int> keys;
        int highlight;
        const char* picked;  // after Enter
    };
    // "/" lists b1:roll b1:flip b2:roll b2:info b2:secret.
    const Case cases[] = {
        {{}, 0, "b1:roll"},
        {{Qt::Key_Up}, 4, "b2:secret"},
        {{Qt::Key_Down, Qt::Key_Down}, 2, "b2:roll"},
        {{Qt::Key_Up, Qt::Key_Down}, 0, "b1:roll"},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, 0, "b1:roll"},
    };
    for (const auto& c : cases) {
        // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter, so both are
        // tried.
        for (const int pickKey : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab}) {
            // A new state for each pick key, because the highlight is kept per query and would
            // carry over to the next round.
            ChannelSlashMenuState state;
            state.update(slashTestBots(), QStringLiteral("/"));
            for (const int key : c.keys) EXPECT_TRUE(state.handleKey(key, false, true).handled);
            EXPECT_EQ(state.highlight(), c.highlight);
            const auto result = state.handleKey(pickKey, false, true);
            EXPECT_TRUE(result.handled);
            ASSERT_TRUE(result.pick);
            EXPECT_EQ(result.pick->bot.userId + u':' + result.pick->command.name, QString::fromUtf8(c.picked));
        }
    }
}

// Each row breaks one condition for the menu to take a key: a press, a composer where Enter sends,
// a query, at least one row, and a key the menu uses. Without enterSends even an arrow is left to
// the composer.
TEST(ChannelSlashMenuState, KeysThatReachTheComposer) {
    struct Case {
        const char* name;
        const char* text;
        int key;
        bool release;
        bool enterSends;
    };
    const Case cases[] = {
        {"release", "/", Qt::Key_Down, true, true},
        {"Enter does not send here", "/", Qt::Key_Down, false, false},
        {"no query", "hello", Qt::Key_Return, false, true},
        {"no row", "/zzz", Qt::Key_Return, false, true},
        {"a letter", "/", Qt::Key_A, false, true},
    };
    for (const auto& c : cases) {
        ChannelSlashMenuState state;
        state.update(slashTestBots(), QString::fromUtf8(c.text));
        const auto result = state.handleKey(c.key, c.release, c.enterSends);
        EXPECT_FALSE(result.handled) << c.name;
        EXPECT_FALSE(result.pick) << c.name;
    }
}

// Escape dismisses the current key, here r, and not the menu as a whole. Other keys show their
// rows again, while r stays hidden whenever it returns, even after the text was cleared.
TEST(ChannelSlashMenuState, EscapeHidesTheMenuUntilTheQueryKeyChanges) {
    ChannelSlashMenuState state;
    const auto type = [&state](const char* text) {
        state.update(slashTestBots(), QString::fromUtf8(text));
        return state.rowCount() > 0;
    };
    ASSERT_TRUE(type("/r"));
    EXPECT_TRUE(state.handleKey(Qt::Key_Escape, false, true).handled);
    // No update comes between Escape and this check, so the key press itself must empty the menu.
    EXPECT_FALSE(state.rowCount() > 0);
    struct Step {
        const char* text;
        bool shown;
    };
    const Step steps[] = {
        {"/r", false},   // unchanged
        {"/ro", true},   // one more character
        {"/r", false},   // deleted back to the dismissed key
        {"", false},     // cleared
        {"/r", false},   // typed again: still the dismissed key
        {"/r ", false},  // "=r" lists nothing
        {"/", true},
    };
    // The order of the steps matters: they all work on one state and on what the earlier steps
    // left in it.
    for (const auto& step : steps) EXPECT_EQ(type(step.text), step.shown) << step.text;
    EXPECT_EQ(state.highlight(), 0);
}

// Row 4 set for "/" is there again after a visit to "/r". A kept row is limited to the rows that
// exist: without helper only b1:roll and b1:flip remain, so 4 becomes 1.
TEST(ChannelSlashMenuState, HighlightIsKeptPerQueryAndClampedWhenTheListShrinks) {
    ChannelSlashMenuState state;
    state.update(slashTestBots(), QStringLiteral("/"));
    state.hover(4);
    EXPECT_EQ(state.highlight(), 4);
    // Another key starts on row 0.
    state.update(slashTestBots(), QStringLiteral("/r"));
    EXPECT_EQ(state.highlight(), 0);
    state.update(slashTestBots(), QStringLiteral("/"));
    EXPECT_EQ(state.highlight(), 4);
    // The same key with fewer rows: the last row.
    auto fewer = slashTestBots();
    fewer.pop_back();
    state.update(fewer, QStringLiteral("/"));
    EXPECT_EQ(state.highlight(), 1);
}

}  // namespace
}  // namespace kavru::community
