/*
 * Checks the form that fills in a bot command: the labels, the typing filter, which blanks are
 * shown, what Enter does, and the options and search of the picker. The model gets a command and a
 * function that tells the status of each blank, so the tests describe a draft as a small map and
 * need no widgets. Enter can change the model as well as return an action, because it may have to
 * reveal a hidden optional blank before focus can go there.
 */
#include "core/community/command_form_model.h"

#include <gtest/gtest.h>

#include <map>

namespace kavru::community {
namespace {

CommandBlank formTestBlank(const char* name, BlankKind kind, bool required) {
    CommandBlank blank;
    blank.name = QString::fromUtf8(name);
    blank.kind = kind;
    blank.required = required;
    return blank;
}

// A draft as the form sees it: blank name → status.
struct FormTestDraft {
    std::map<QString, BlankStatus> statuses;
    // The returned function points back to this draft, so it may be called only while the draft
    // exists. A blank that is not in the map gets the default status, which stands for nothing
    // typed.
    BlankStatusOf statusOf() const {
        return [this](const CommandBlank& blank) {
            const auto found = statuses.find(blank.name);
            return found == statuses.end() ? BlankStatus{} : found->second;
        };
    }
};

BotCommand formTestCommand(std::vector<CommandBlank> blanks) {
    BotCommand command;
    command.name = QStringLiteral("ban");
    command.blanks = std::move(blanks);
    return command;
}

TEST(CommandFormTexts, LabelWordsAndLinesInBothLanguages) {
    struct Case {
        BlankKind kind;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        {BlankKind::text, "text", "metin"},    {BlankKind::wholeNumber, "whole number", "tam sayı"},
        {BlankKind::number, "number", "sayı"}, {BlankKind::yesNo, "yes/no", "evet/hayır"},
        {BlankKind::member, "member", "üye"},  {BlankKind::channel, "channel", "kanal"},
        {BlankKind::role, "role", "rol"},      {BlankKind::choice, "choice", "seçenek"},
    };
    const AppLocalizationsEn en;
    const AppLocalizationsTr tr;
    for (const auto& c : cases) {
        EXPECT_EQ(blankKindWord(en, c.kind), QString::fromUtf8(c.en));
        EXPECT_EQ(blankKindWord(tr, c.kind), QString::fromUtf8(c.tr));
    }
    // Only an optional blank gets a third part in its label; a required one ends after the kind.
    EXPECT_EQ(blankLabelLine(en, formTestBlank("days", BlankKind::wholeNumber, false)),
              QStringLiteral("days · whole number · optional"));
    EXPECT_EQ(blankLabelLine(tr, formTestBlank("days", BlankKind::wholeNumber, false)),
              QStringLiteral("days · tam sayı · isteğe bağlı"));
    EXPECT_EQ(blankLabelLine(en, formTestBlank("user", BlankKind::member, true)), QStringLiteral("user · member"));
    EXPECT_EQ(commandBlankKey(QStringLiteral("user")), QStringLiteral("command-blank-user"));
}

TEST(CommandFormTexts, NumberFieldsLetThroughOnlySignsDigitsAndSeparators) {
    struct Case {
        BlankKind kind;
        const char* typed;
        const char* kept;
    };
    // Characters are dropped one by one, and what follows them stays: in -1,5e3 only the e goes,
    // leaving -1,53. Digits outside ASCII are dropped too. This filter does not make the text a
    // valid number, and text blanks pass unchanged.
    const Case cases[] = {
        {BlankKind::wholeNumber, "12a3", "123"}, {BlankKind::number, "-1,5e3", "-1,53"},
        {BlankKind::number, "+٣.2", "+.2"},      {BlankKind::wholeNumber, "abc", ""},
        {BlankKind::text, "12a3 ü", "12a3 ü"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blankTypingFilter(c.kind, QString::fromUtf8(c.typed)), QString::fromUtf8(c.kept)) << c.typed;
    }
}

TEST(CommandFormModel, OptionalBlanksStartShownWithoutRequiredOnesOrWhenOneIsGiven) {
    const auto onlyOptional = formTestCommand({formTestBlank("reason", BlankKind::text, false)});
    const auto mixed = formTestCommand({formTestBlank("reason", BlankKind::text, false),
                                        formTestBlank("user", BlankKind::member, true),
                                        formTestBlank("days", BlankKind::wholeNumber, false)});
    const AppLocalizationsEn en;
    struct Case {
        const char* name;
        BotCommand command;
        FormTestDraft draft;
        bool more;
        const char* focus;  // "" for none
    };
    // The optional blanks start open if the command has no required blank, which includes a
    // command with no blanks, or if one of them already has a value. With nothing typed, mixed
    // shows just the member blank user, and no blank gets the first focus.
    const Case cases[] = {
        {"only optional blanks", onlyOptional, {}, true, "reason"},
        {"nothing typed", mixed, {}, false, ""},
        {"text typed after the name", mixed, {{{"reason", {true, true}}}}, true, "reason"},
        {"no blanks", formTestCommand({}), {}, true, ""},
    };
    for (const auto& c : cases) {
        const CommandFormModel model(c.command, c.draft.statusOf());
        EXPECT_EQ(model.more(), c.more) << c.name;
        EXPECT_EQ(model.offersMore(), !c.more) << c.name;
        EXPECT_EQ(model.firstFocus().value_or(QString()), QString::fromUtf8(c.focus)) << c.name;
    }
    const CommandFormModel hidden(mixed, FormTestDraft{}.statusOf());
    // The label names the hidden blanks in command order and skips the required user that stands
    // between them.
    EXPECT_EQ(hidden.moreLabel(en), QStringLiteral("More · reason, days"));
    EXPECT_EQ(hidden.moreLabel(AppLocalizationsTr()), QStringLiteral("Daha fazla · reason, days"));
    ASSERT_EQ(hidden.shownBlanks().size(), 1U);
    EXPECT_EQ(hidden.shownBlanks()[0].name, QStringLiteral("user"));
}

TEST(CommandFormModel, EnterSendsOrGoesToTheFirstMissingBlank) {
    using Action = CommandFormEnter::Action;
    const auto command =
        formTestCommand({formTestBlank("note", BlankKind::text, false), formTestBlank("user", BlankKind::member, true),
                         formTestBlank("days", BlankKind::wholeNumber, false)});
    struct Case {
        const char* name;
        FormTestDraft draft;
        bool ready;
        std::optional<QString> focused;
        bool shift;
        bool composing;
        Action action;
        const char* blank;
        bool moreAfter;
    };
    // Shift and an unfinished composition are checked before readiness, so both are ignored even
    // when the form could be sent. Otherwise the first blank in command order that is invalid, or
    // required and missing, is the target: an invalid note wins over the missing user. If that
    // blank already has the focus, its picker opens instead. Reaching note or days also opens the
    // optional blanks.
    const Case cases[] = {
        {"ready", {}, true, std::nullopt, false, false, Action::send, "", false},
        {"shift", {}, true, std::nullopt, true, false, Action::ignored, "", false},
        {"composing", {}, true, QStringLiteral("note"), false, true, Action::ignored, "", false},
        {"required member missing, focus elsewhere",
         {},
         false,
         std::nullopt,
         false,
         false,
         Action::focus,
         "user",
         false},
        {"required member missing and focused",
         {},
         false,
         QStringLiteral("user"),
         false,
         false,
         Action::openPicker,
         "user",
         false},
        {"a decimal in the whole number blank",
         {{{"user", {true, true}}, {"days", {true, false}}}},
         false,
         QStringLiteral("user"),
         false,
         false,
         Action::focus,
         "days",
         true},
        {"the invalid optional blank comes first",
         {{{"note", {true, false}}}},
         false,
         std::nullopt,
         false,
         false,
         Action::focus,
         "note",
         true},
        {"nothing missing but not ready",
         {{{"user", {true, true}}}},
         false,
         std::nullopt,
         false,
         false,
         Action::nothing,
         "",
         false},
    };
    for (const auto& c : cases) {
        // The model is built from an empty draft, so the optional blanks start hidden. The case's
        // draft goes to enter() alone, and more() afterwards shows what that call changed.
        CommandFormModel model(command, FormTestDraft{}.statusOf());
        const auto outcome = model.enter(c.ready, c.draft.statusOf(), c.focused, true, c.shift, c.composing);
        EXPECT_EQ(outcome.action, c.action) << c.name;
        EXPECT_EQ(outcome.blank, QString::fromUtf8(c.blank)) << c.name;
        EXPECT_EQ(model.more(), c.moreAfter) << c.name;
    }
    CommandFormModel model(command, FormTestDraft{}.statusOf());
    // With false as the fourth argument the key is ignored, even though the form is ready.
    EXPECT_EQ(model.enter(true, FormTestDraft{}.statusOf(), std::nullopt, false).action, Action::ignored);
}

TEST(CommandFormPicker, OptionsAndKeys) {
    const AppLocalizationsTr tr;
    const auto yesNo = yesNoOptions(tr);
    ASSERT_EQ(yesNo.size(), 2U);
    EXPECT_EQ(yesNo[0].label, QStringLiteral("Evet"));
    // The label is translated but the key is not, so it can be used to find the option in either
    // language.
    EXPECT_EQ(blankOptionKey(yesNo[0]), QStringLiteral("command-pick-yes"));
    EXPECT_EQ(blankOptionKey(yesNo[1]), QStringLiteral("command-pick-no"));
    CommandBlank choice = formTestBlank("size", BlankKind::choice, true);
    choice.choices = {"small", "large"};
    EXPECT_EQ(blankOptionKey(choiceOptions(choice)[1]), QStringLiteral("command-pick-large"));

    // The options are sorted by label and not by id: İlker comes before zeynep, although its first
    // letter has the higher code point. The handle is shown when it adds something: aliv differs
    // from Ali Veli, while zeynep equals its label and is left out.
    const auto members = memberOptions({{"u1", "zeynep"}, {"u2", "Ali Veli"}, {"b1", "İlker"}},
                                       {{"u1", "zeynep"}, {"u2", "aliv"}}, {"b1"});
    ASSERT_EQ(members.size(), 3U);
    EXPECT_EQ(members[0], (BlankOption{Json("u2"), "Ali Veli", QStringLiteral("@aliv"), false}));
    EXPECT_EQ(members[1], (BlankOption{Json("b1"), "İlker", std::nullopt, true}));
    EXPECT_EQ(members[2], (BlankOption{Json("u1"), "zeynep", std::nullopt, false}));

    Role everyone;
    everyone.id = QStringLiteral("r0");
    everyone.isEveryone = true;
    Role mods;
    mods.id = QStringLiteral("r1");
    mods.name = QStringLiteral("Mods");
    // The everyone role is not offered, so just Mods remains.
    EXPECT_EQ(roleOptions({everyone, mods}), (std::vector<BlankOption>{{Json("r1"), "Mods", std::nullopt, false}}));
}

TEST(CommandFormPicker, ChannelOptionsLeaveSecretChannelsOut) {
    const auto channel = [](const char* id, ChannelKind kind, const char* name) {
        ChannelSummary summary;
        summary.id = QString::fromUtf8(id);
        summary.kind = kind;
        summary.name = QString::fromUtf8(name);
        return summary;
    };
    const auto options =
        channelOptions({channel("c1", ChannelKind::text, "genel"), channel("c2", ChannelKind::secret, "gizli"),
                        channel("c3", ChannelKind::voice, "Sohbet")});
    // The remaining channels keep their order. A text channel gets a # in its label and the tag
    // icon; a voice channel keeps its plain name and gets the speaker.
    EXPECT_EQ(options, (std::vector<BlankOption>{
                           {Json("c1"), "#genel", std::nullopt, false, BlankOptionIcon::channelTag},
                           {Json("c3"), "Sohbet", std::nullopt, false, BlankOptionIcon::speaker},
                       }));
    EXPECT_EQ(blankOptionKey(options[0]), QStringLiteral("command-pick-c1"));
}

TEST(CommandFormPicker, SearchFromNineOptionsByWordStarts) {
    EXPECT_FALSE(pickerHasSearch(8));
    EXPECT_TRUE(pickerHasSearch(9));
    const std::vector<BlankOption> options{
        {Json("u1"), "Ali Veli", QStringLiteral("@aliv"), false},
        {Json("u2"), "İlker Işık", std::nullopt, false},
        {Json("u3"), "Kemal", QStringLiteral("@kemo_bey"), false},
    };
    struct Case {
        const char* query;
        const char* found;  // ids joined
    };
    // The query must match the start of a word in the label or handle: ve finds Veli, but eli
    // finds nothing. Outer spaces and case are ignored, with the Turkish letters handled too, so
    // both ışı and IŞI find Işık. The handle is matched without its sign, so kemo finds @kemo_bey
    // while @kemo does not. A blank query keeps the full list.
    const Case cases[] = {
        {"", "u1 u2 u3"}, {"  ", "u1 u2 u3"}, {"ve", "u1"},  {"ALI", "u1"}, {"ilk", "u2"},   {"ışı", "u2"},
        {"IŞI", "u2"},    {"kemo", "u3"},     {"@kemo", ""}, {"eli", ""},   {" kem ", "u3"},
    };
    for (const auto& c : cases) {
        QStringList ids;
        for (const auto& option : searchBlankOptions(options, QString::fromUtf8(c.query))) {
            ids << QString::fromStdString(option.value.get<std::string>());
        }
        EXPECT_EQ(ids.join(u' '), QString::fromUtf8(c.found)) << c.query;
    }
}

}  // namespace
}  // namespace kavru::community
