/*
 * Drives the keyboard state behind the @mention list, and the splitter that cuts a text into plain
 * and mention tokens. Each picker test feeds the state a query and a candidate count through
 * update, sends keys, then reads the highlight, the pick or the number of rows shown. The state
 * remembers things between updates, such as a moved highlight or a query hidden with Escape, so
 * the order of calls inside a test is part of what it checks. An update without a query ends the
 * mention and clears that memory.
 */
#include "core/community/mention_picker_state.h"

#include <gtest/gtest.h>

namespace kavru::community {
namespace {

// Returns an optional that is always filled, so the result can go straight to update, where an
// empty optional means no mention is being typed.
std::optional<MentionPickerQuery> mentionPickerTestQuery(qsizetype at, const char* typed) {
    return MentionPickerQuery{at, QString::fromUtf8(typed)};
}

TEST(ChannelMentionPickerState, QueryKeyIsPositionColonText) {
    EXPECT_EQ(mentionPickerTestQuery(0, "")->key(), QStringLiteral("0:"));
    EXPECT_EQ(mentionPickerTestQuery(12, "ay")->key(), QStringLiteral("12:ay"));
}

TEST(ChannelMentionPickerState, HighlightAndKeys) {
    struct Case {
        const char* name;
        const char* typed;
        int candidates;
        std::vector<int> keys;
        std::optional<int> highlight;
    };
    // With nothing typed after @ no row is highlighted, and the first arrow enters the list from
    // its end or its start. One typed letter highlights row 0, so Up wraps to 4 of five rows, and
    // three Downs over three rows go 1, 2, 0. Twelve candidates are cut to eight rows, which makes
    // the last index 7.
    const Case cases[] = {
        {"only @ typed", "", 5, {}, std::nullopt},
        {"one letter typed", "a", 5, {}, 0},
        {"ArrowUp after @", "", 5, {Qt::Key_Up}, 4},
        {"ArrowDown after @", "", 5, {Qt::Key_Down}, 0},
        {"ArrowUp wraps", "a", 5, {Qt::Key_Up}, 4},
        {"ArrowDown wraps", "a", 3, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, 0},
        {"at most eight rows", "", 12, {Qt::Key_Up}, 7},
    };
    for (const auto& c : cases) {
        ChannelMentionPickerState state;
        state.update(mentionPickerTestQuery(3, c.typed), c.candidates);
        for (const int key : c.keys) EXPECT_TRUE(state.handleKey(key, false, true).handled) << c.name;
        EXPECT_EQ(state.highlight(), c.highlight) << c.name;
    }
}

TEST(ChannelMentionPickerState, EnterAndTabPickOnlyAHighlightedRow) {
    struct Case {
        const char* typed;
        std::vector<int> moves;
        int key;
        bool handled;
        std::optional<int> pick;
    };
    // Without a highlight, Return and Tab must stay unhandled so the caller can still act on them.
    // Up with nothing highlighted lands on row 3 of four, and Return then picks 3.
    const Case cases[] = {
        {"", {}, Qt::Key_Return, false, std::nullopt},  // Enter sends the message
        {"", {}, Qt::Key_Tab, false, std::nullopt},
        {"a", {}, Qt::Key_Return, true, 0},
        {"a", {}, Qt::Key_Enter, true, 0},
        {"a", {Qt::Key_Down}, Qt::Key_Tab, true, 1},
        {"", {Qt::Key_Up}, Qt::Key_Return, true, 3},
        {"a", {}, Qt::Key_A, false, std::nullopt},
    };
    for (const auto& c : cases) {
        ChannelMentionPickerState state;
        state.update(mentionPickerTestQuery(0, c.typed), 4);
        for (const int key : c.moves) state.handleKey(key, false, true);
        const auto result = state.handleKey(c.key, false, true);
        EXPECT_EQ(result.handled, c.handled) << c.typed << c.key;
        EXPECT_EQ(result.pick, c.pick) << c.typed << c.key;
    }
}

TEST(ChannelMentionPickerState, IgnoredKeys) {
    ChannelMentionPickerState state;
    state.update(mentionPickerTestQuery(0, "a"), 4);
    // The list is open with four rows here, so it is the second argument being true, or the third
    // being false, that makes the state refuse the key.
    EXPECT_FALSE(state.handleKey(Qt::Key_Down, true, true).handled);
    EXPECT_FALSE(state.handleKey(Qt::Key_Down, false, false).handled);
    state.update(mentionPickerTestQuery(0, "zz"), 0);
    EXPECT_FALSE(state.handleKey(Qt::Key_Down, false, true).handled);
    // A candidate count of 4 doesn't open the list when there is no query.
    state.update(std::nullopt, 4);
    EXPECT_FALSE(state.handleKey(Qt::Key_Down, false, true).handled);
}

TEST(ChannelMentionPickerState, EscapeHidesUntilTheKeyChangesOrTheQueryEnds) {
    ChannelMentionPickerState state;
    state.update(mentionPickerTestQuery(6, "a"), 3);
    EXPECT_TRUE(state.handleKey(Qt::Key_Escape, false, true).handled);
    struct Step {
        std::optional<MentionPickerQuery> query;
        int shown;
    };
    // These steps run in order on one state. Escape hid the key "6:a"; "6:ay" is another key and
    // shows its rows, yet going back to "6:a" stays hidden because the dismissal is still
    // remembered. Only the step without a query drops it, so the same key shows three rows again.
    const Step steps[] = {
        {mentionPickerTestQuery(6, "a"), 0},
        {mentionPickerTestQuery(6, "ay"), 3},  // one more character
        {mentionPickerTestQuery(6, "a"), 0},   // deleted back
        {std::nullopt, 0},                     // the caret left the mention
        {mentionPickerTestQuery(6, "a"), 3},   // and came back: forgotten
    };
    for (const auto& step : steps) {
        state.update(step.query, 3);
        EXPECT_EQ(state.shownCount(), step.shown) << (step.query ? step.query->key().toStdString() : "none");
    }
}

TEST(ChannelMentionPickerState, MovedHighlightIsForgottenWhenTheQueryEnds) {
    ChannelMentionPickerState state;
    state.update(mentionPickerTestQuery(0, "a"), 5);
    state.handleKey(Qt::Key_Up, false, true);
    EXPECT_EQ(state.highlight(), 4);
    // Both queries have the key "0:a", so without this empty update in between the test would not
    // show that ending the query resets the highlight from 4 to 0.
    state.update(std::nullopt, 0);
    state.update(mentionPickerTestQuery(0, "a"), 5);
    EXPECT_EQ(state.highlight(), 0);
}

TEST(SplitMentions, HandlesOfThreeToTwentyLowerCaseCharacters) {
    struct Case {
        const char* text;
        std::vector<MentionToken> tokens;
    };
    const auto plain = [](const char* text) { return MentionToken{QString::fromUtf8(text), false}; };
    const auto mention = [](const char* text) { return MentionToken{QString::fromUtf8(text), true}; };
    // A mention takes lower-case letters, digits and underscores, and its token keeps the "@". The
    // 25 letters a to y are cut after 20, at t, and the rest becomes plain text. "@abcDef" stops
    // at the capital with exactly three characters, which is enough. In "@ayşe" the ş ends the run
    // after two, so it stays plain, and neighbouring plain stretches come back as one token.
    const Case cases[] = {
        {"", {}},
        {"hi @ab", {plain("hi @ab")}},
        {"@ayse", {mention("@ayse")}},
        {"hi @ayse_9, and @bob!", {plain("hi "), mention("@ayse_9"), plain(", and "), mention("@bob"), plain("!")}},
        {"@abcdefghijklmnopqrstuvwxy", {mention("@abcdefghijklmnopqrst"), plain("uvwxy")}},
        {"@abcDef", {mention("@abc"), plain("Def")}},
        {"@ABC", {plain("@ABC")}},
        {"@ayşe @ayşegül", {plain("@ayşe @ayşegül")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitMentions(QString::fromUtf8(c.text)), c.tokens) << c.text;
    }
}

}  // namespace
}  // namespace kavru::community
