// What the channel's slash menu, mention picker and command form hand to
// their views: the menu's items with their keys and row numbers, the
// picker's rows, the plain-text mentions of a text, and the draft a pick
// makes from the text typed after the command.
#include "features/channel/channel_popups.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace kavru::channel::test {
namespace {

// The same id fills the first two fields of the bot, so a test cannot tell which of them a key was
// made from.
CommandBot popupsTestBot(const char* id, const char* name, CommandBotState state, std::vector<BotCommand> commands) {
    return CommandBot{QString::fromLatin1(id), QString::fromLatin1(id), QString::fromUtf8(name), state,
                      std::move(commands)};
}

BotCommand popupsTestCommand(const char* name, std::vector<CommandBlank> blanks = {}) {
    return BotCommand{QString::fromLatin1(name), QStringLiteral("about ") + QString::fromLatin1(name), std::nullopt,
                      std::move(blanks)};
}

// Flattens the menu's items into one line so that order, keys and numbers are compared together. A
// heading becomes key=name(stateText) and a command becomes row:key[blanks], as in
// "1:slash-command-b1-coin[]" for a command without blanks.
QString popupsTestListing(const QVariantList& items) {
    QStringList out;
    for (const QVariant& item : items) {
        const QVariantMap m = item.toMap();
        if (m.value(QStringLiteral("heading")).toBool())
            out << m.value(QStringLiteral("key")).toString() + QLatin1Char('=') +
                       m.value(QStringLiteral("name")).toString() + QLatin1Char('(') +
                       m.value(QStringLiteral("stateText")).toString() + QLatin1Char(')');
        else
            out << QString::number(m.value(QStringLiteral("row")).toInt()) + QLatin1Char(':') +
                       m.value(QStringLiteral("key")).toString() + QLatin1Char('[') +
                       m.value(QStringLiteral("blanks")).toString() + QLatin1Char(']');
    }
    return out.join(QLatin1Char(' '));
}

// Row numbers count commands and skip headings: vote is the fifth item of the list but has row 2,
// following roll at 0 and coin at 1. Numbering does not start again at the second bot.
TEST(ChannelPopupsViews, SlashMenuRowsAreNumberedAcrossGroupsUnderTheirHeadings) {
    // The fourth value says whether the blank is required. The listing shows sides bare and the
    // optional times in brackets; the outer brackets in "[sides [times]]" come from the test's own
    // listing.
    const CommandBlank sides{QStringLiteral("sides"), {}, BlankKind::wholeNumber, true, {}};
    const CommandBlank times{QStringLiteral("times"), {}, BlankKind::wholeNumber, false, {}};
    // The bots' own command lists are empty, so the expected rows can only come from the list held
    // by each group.
    const std::vector<community::SlashMenuGroup> groups{
        {popupsTestBot("b1", "Dice", CommandBotState::connected, {}),
         {popupsTestCommand("roll", {sides, times}), popupsTestCommand("coin")}},
        {popupsTestBot("b2", "Poll", CommandBotState::switchedOff, {}), {popupsTestCommand("vote")}},
    };
    struct Case {
        const char* language;
        const char* listing;
    } cases[] = {
        {"en",
         "slash-menu-bot-b1=Dice() 0:slash-command-b1-roll[sides [times]] 1:slash-command-b1-coin[] "
         "slash-menu-bot-b2=Poll(switched off) 2:slash-command-b2-vote[]"},
        {"tr",
         "slash-menu-bot-b1=Dice() 0:slash-command-b1-roll[sides [times]] 1:slash-command-b1-coin[] "
         "slash-menu-bot-b2=Poll(kapatıldı) 2:slash-command-b2-vote[]"},
    };
    // Between the languages only the state of the switched-off bot changes; keys, names and row
    // numbers must not depend on the language. A connected bot has an empty state text in both.
    for (const Case& c : cases) {
        const QString listing =
            popupsTestListing(slashMenuItems(lookupAppLocalizations(QString::fromLatin1(c.language)), groups));
        // The expected text is read as UTF-8 because the Turkish word holds a letter outside
        // Latin-1.
        EXPECT_EQ(listing, QString::fromUtf8(c.listing)) << c.language;
    }
}

// A row's key is a fixed prefix followed by the text the mention inserts, such as "<@u1>", which
// tells members, roles and everyone apart.
TEST(ChannelPopupsViews, MentionRowsShowAHandleOnlyWhereItDiffersFromTheLabel) {
    // Alice's handle equals her label and is left blank, while "Dice Bot" shows "dice". The role's
    // number 0x2e9f5b becomes "#2e9f5b", and a candidate without a colour gives an empty string.
    const std::vector<MentionCandidate> candidates{
        {QStringLiteral("alice"), QStringLiteral("<@u1>"), MentionCandidateKind::member, std::nullopt,
         QStringLiteral("u1"), QStringLiteral("alice"), false},
        {QStringLiteral("Dice Bot"), QStringLiteral("<@b1>"), MentionCandidateKind::member, std::nullopt,
         QStringLiteral("b1"), QStringLiteral("dice"), true},
        {QStringLiteral("mods"), QStringLiteral("<@&r1>"), MentionCandidateKind::role, 0x2e9f5b, QStringLiteral("r1"),
         std::nullopt, false},
        {QStringLiteral("everyone"), QStringLiteral("@everyone"), MentionCandidateKind::everyone, std::nullopt,
         std::nullopt, std::nullopt, false},
    };
    struct Row {
        const char* key;
        const char* kind;
        const char* handle;
        const char* colour;
        bool bot;
    } expected[] = {
        {"mention-candidate-<@u1>", "member", "", "", false},
        {"mention-candidate-<@b1>", "member", "dice", "", true},
        {"mention-candidate-<@&r1>", "role", "", "#2e9f5b", false},
        {"mention-candidate-@everyone", "everyone", "", "", false},
    };
    const QVariantList rows = mentionPickerItems(candidates);
    // The sizes must agree before the loop indexes both lists, so a mismatch stops the test here.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const QVariantMap row = rows[static_cast<qsizetype>(i)].toMap();
        EXPECT_EQ(row.value(QStringLiteral("key")).toString(), QString::fromLatin1(expected[i].key));
        EXPECT_EQ(row.value(QStringLiteral("kind")).toString(), QString::fromLatin1(expected[i].kind));
        EXPECT_EQ(row.value(QStringLiteral("handle")).toString(), QString::fromLatin1(expected[i].handle));
        EXPECT_EQ(row.value(QStringLiteral("colour")).toString(), QString::fromLatin1(expected[i].colour));
        EXPECT_EQ(row.value(QStringLiteral("bot")).toBool(), expected[i].bot);
    }
}

// A handle word here is an @ followed by lowercase letters, digits or underscores. "@al" is too
// short and stays inside its text run, the comma ends "@alice", and a capital keeps "@Alice" plain
// text. Of 25 letters the first 20 form the mention and "uvwxy" is left as text.
TEST(ChannelPopupsViews, PlainMentionsAreTheHandleWordsOfTheText) {
    struct Case {
        const char* text;
        const char* runs;
    } cases[] = {
        {"hi @al there", "text:hi @al there"},
        {"@alice, see @bob_2", "user:@alice|text:, see |user:@bob_2"},
        {"@abcdefghijklmnopqrstuvwxy", "user:@abcdefghijklmnopqrst|text:uvwxy"},
        {"@Alice", "text:@Alice"},
    };
    for (const Case& c : cases) {
        // Runs are joined as kind:text with a bar between them, so the comparison also shows where
        // one run ends and the next begins.
        QStringList runs;
        for (const QVariant& run : plainMentionRuns(QString::fromLatin1(c.text))) {
            const QVariantMap m = run.toMap();
            runs << m.value(QStringLiteral("kind")).toString() + QLatin1Char(':') +
                        m.value(QStringLiteral("text")).toString();
        }
        EXPECT_EQ(runs.join(QLatin1Char('|')), QString::fromLatin1(c.runs)) << c.text;
    }
}

TEST(ChannelPopupsViews, APickFillsTheFirstBlankFromTheTextAfterTheCommand) {
    // Builds a pick of a command with one required blank named "first", so the cases differ just
    // in the blank's kind, its choices and the typed text.
    auto pickOf = [](BlankKind kind, QStringList choices = {}) {
        const CommandBlank first{QStringLiteral("first"), {}, kind, true, choices};
        return community::SlashPick{popupsTestBot("b1", "Dice", CommandBotState::connected, {}),
                                    popupsTestCommand("roll", {first})};
    };
    // The text after the command goes in whole, without the spaces around it: "/roll   20 " gives
    // "20", and "lunch at noon" is not cut at its first word. A choice is filled only if the typed
    // word is one of its choices, and is then held as a picked value with its label. A member
    // blank stays empty, as a typed name does not pick a person.
    struct Case {
        const char* name;
        community::SlashPick pick;
        const char* text;
        std::optional<BlankEntry> entry;
    } cases[] = {
        {"number", pickOf(BlankKind::wholeNumber), "/roll   20 ", TypedEntry{QStringLiteral("20")}},
        {"text", pickOf(BlankKind::text), "/roll lunch at noon", TypedEntry{QStringLiteral("lunch at noon")}},
        {"nothing typed", pickOf(BlankKind::number), "/roll", std::nullopt},
        {"member", pickOf(BlankKind::member), "/roll alice", std::nullopt},
        {"a choice", pickOf(BlankKind::choice, {QStringLiteral("red")}), "/roll red",
         PickedEntry{Json("red"), QStringLiteral("red")}},
        {"not a choice", pickOf(BlankKind::choice, {QStringLiteral("red")}), "/roll blue", std::nullopt},
    };
    for (const Case& c : cases) {
        const CommandDraft draft = pickedDraft(c.pick, QString::fromLatin1(c.text));
        const BlankEntry* entry = draft.entryOf(QStringLiteral("first"));
        // A null entry means the blank was left unfilled. The check has to stop the test on a
        // mismatch, since the next step reads the expected entry and would find none.
        ASSERT_EQ(entry != nullptr, c.entry.has_value()) << c.name;
        if (entry) {
            EXPECT_EQ(*entry, *c.entry) << c.name;
        }
    }
}

// Enter has four outcomes: send the form, move the focus to the blank that still needs a value,
// open the picker if the focus is already on that blank and it takes a member, or do nothing.
// Shift and an unfinished composition are tried with a complete draft, so they alone explain the
// "ignored".
TEST(ChannelPopupsViews, FormEnterSendsOrGoesToTheMissingBlankButNotWithShiftOrWhileComposing) {
    const CommandBlank sides{QStringLiteral("sides"), {}, BlankKind::wholeNumber, true, {}};
    const CommandBlank who{QStringLiteral("who"), {}, BlankKind::member, true, {}};
    const CommandBot bot = popupsTestBot("b1", "Dice", CommandBotState::connected, {});
    // A value of the wrong form counts as missing: "2.5" in a whole number blank sends the focus
    // to sides. With sides at "6" and who empty, Enter leads to who from the box of sides, and
    // opens the picker from the box of who.
    struct Case {
        const char* name;
        CommandDraft draft;
        const char* focused;
        bool shift;
        bool composing;
        const char* action;
        const char* key;
        bool sent;
    } cases[] = {
        {"ready", CommandDraft(bot, popupsTestCommand("roll", {sides})).withText(QStringLiteral("sides"), "6"),
         "command-blank-sides", false, false, "send", "", true},
        {"shift", CommandDraft(bot, popupsTestCommand("roll", {sides})).withText(QStringLiteral("sides"), "6"),
         "command-blank-sides", true, false, "ignored", "", false},
        {"composing", CommandDraft(bot, popupsTestCommand("roll", {sides})).withText(QStringLiteral("sides"), "6"),
         "command-blank-sides", false, true, "ignored", "", false},
        {"not whole", CommandDraft(bot, popupsTestCommand("roll", {sides})).withText(QStringLiteral("sides"), "2.5"),
         "", false, false, "focus", "command-blank-sides", false},
        {"member missing, elsewhere",
         CommandDraft(bot, popupsTestCommand("vote", {sides, who})).withText(QStringLiteral("sides"), "6"),
         "command-blank-sides", false, false, "focus", "command-blank-who", false},
        {"member missing, on its box",
         CommandDraft(bot, popupsTestCommand("vote", {sides, who})).withText(QStringLiteral("sides"), "6"),
         "command-blank-who", false, false, "openPicker", "command-blank-who", false},
        {"no blanks", CommandDraft(bot, popupsTestCommand("coin")), "", false, false, "send", "", true},
    };
    for (const Case& c : cases) {
        // A new form for each case keeps a sheet opened by one from being seen by the next. The
        // lambda states its reference return type because it would otherwise return a copy of the
        // localizations.
        CommandFormFacade form(
            c.draft, {}, []() -> const AppLocalizations& { return lookupAppLocalizations(QStringLiteral("en")); });
        bool sent = false;
        form.onSend = [&sent](const CommandDraft&) { sent = true; };
        const QVariantMap result = form.enter(QString::fromLatin1(c.focused), c.shift, c.composing);
        EXPECT_EQ(result.value(QStringLiteral("action")).toString(), QString::fromLatin1(c.action)) << c.name;
        EXPECT_EQ(result.value(QStringLiteral("key")).toString(), QString::fromLatin1(c.key)) << c.name;
        EXPECT_EQ(sent, c.sent) << c.name;
        // The sheet must exist exactly when the answer is "openPicker"; every other action leaves
        // it null.
        EXPECT_EQ(form.sheet() != nullptr, QString::fromLatin1(c.action) == QLatin1String("openPicker")) << c.name;
    }
}

// The filter looks at single characters and not at the number as a whole: "1x2" becomes "12",
// while "-3,5.0+" is kept although it is no number. A text blank takes what is typed unchanged.
TEST(ChannelPopupsViews, NumberFieldsKeepOnlySignsDigitsAndSeparators) {
    const CommandBlank sides{QStringLiteral("sides"), {}, BlankKind::wholeNumber, true, {}};
    const CommandBlank note{QStringLiteral("note"), {}, BlankKind::text, false, {}};
    // One form serves all the cases, so typing "abc" into sides must also clear the "-3,5.0+" left
    // by the case before.
    CommandFormFacade form(CommandDraft(popupsTestBot("b1", "Dice", CommandBotState::connected, {}),
                                        popupsTestCommand("roll", {sides, note})),
                           {},
                           []() -> const AppLocalizations& { return lookupAppLocalizations(QStringLiteral("en")); });
    std::vector<CommandDraft> changes;
    form.onChange = [&changes](const CommandDraft& draft) { changes.push_back(draft); };
    struct Case {
        const char* blank;
        const char* typed;
        const char* kept;
    } cases[] = {
        {"sides", "1x2", "12"},
        {"sides", "-3,5.0+", "-3,5.0+"},
        {"sides", "abc", ""},
        {"note", "abc 12!", "abc 12!"},
    };
    for (const Case& c : cases) {
        // The returned text is what the field should show; the draft is checked below to hold the
        // same.
        EXPECT_EQ(form.typed(QString::fromLatin1(c.blank), QString::fromLatin1(c.typed)), QString::fromLatin1(c.kept))
            << c.typed;
        const BlankEntry* entry = form.draft().entryOf(QString::fromLatin1(c.blank));
        // No entry and an empty entry count as the same here. std::get would throw if the blank
        // held a picked value instead of typed text.
        const QString held = entry ? std::get<TypedEntry>(*entry).text : QString();
        EXPECT_EQ(held, QString::fromLatin1(c.kept)) << c.typed;
    }
    // The last draft reported through onChange must equal the form's own, so a listener that keeps
    // the latest one is up to date.
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), form.draft());
}

}  // namespace
}  // namespace kavru::channel::test
