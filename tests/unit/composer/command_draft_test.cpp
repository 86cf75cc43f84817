// Slash-command drafts: converting what was typed, readiness and the
// arguments that travel with the command.
#include "shared/composer/command_draft.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

// Optional and without choices by default, so a test names only what it is about.
CommandBlank blank(QString name, BlankKind kind, bool required = false, QStringList choices = {}) {
    CommandBlank b;
    b.name = std::move(name);
    b.kind = kind;
    b.required = required;
    b.choices = std::move(choices);
    return b;
}

// Bot and command are fixed, since these tests depend on the blanks alone.
CommandDraft draftOf(std::vector<CommandBlank> blanks) {
    CommandBot bot;
    bot.userId = "bot1";
    bot.username = "helper";
    BotCommand command;
    command.name = "ban";
    command.blanks = std::move(blanks);
    return CommandDraft(bot, command);
}

// nullopt means the text is no value of that kind. Blanks at the ends are dropped, and a number
// may have a comma for its point: "2,5" gives 2.5, but "1,2,3" fails. A choice must match in case,
// and a member or a yes/no can't be typed at all.
TEST(CommandDraftTyped, ConvertsByKind) {
    struct Case {
        BlankKind kind;
        QString text;
        std::optional<Json> value;
    };
    using K = BlankKind;
    // Whole numbers end at the limits of int64_t: 9223372036854775807 is taken, one more is
    // refused. A plain number goes on as a floating value, here 1e20.
    const Case cases[] = {
        {K::number, "2,5", Json(2.5)},
        {K::number, "2.5", Json(2.5)},
        {K::number, " 7 ", Json(7)},
        {K::number, "7.0", Json(7.0)},
        {K::number, "5.", Json(5.0)},
        {K::number, ",5", Json(0.5)},
        {K::number, "-.5", Json(-0.5)},
        {K::number, "1,2,3", std::nullopt},
        {K::number, "1e3", std::nullopt},
        {K::number, "99999999999999999999", Json(1e20)},
        {K::number, QString::fromUtf8("٣"), std::nullopt},
        {K::wholeNumber, "+7", Json(7)},
        {K::wholeNumber, "-12", Json(-12)},
        {K::wholeNumber, "7.0", std::nullopt},
        {K::wholeNumber, "1e3", std::nullopt},
        {K::wholeNumber, "9223372036854775807", Json(int64_t{9223372036854775807})},
        {K::wholeNumber, "9223372036854775808", std::nullopt},
        {K::wholeNumber, "-9223372036854775808", Json(std::numeric_limits<int64_t>::min())},
        {K::text, "  hi there ", Json("hi there")},
        {K::text, "   ", std::nullopt},
        {K::choice, "Red", Json("Red")},
        {K::choice, "red", std::nullopt},
        {K::member, "u1", std::nullopt},
        {K::yesNo, "true", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto b = blank("x", c.kind, false, {"Red", "Blue"});
        const auto value = CommandDraft::typedBlankValue(b, c.text);
        EXPECT_EQ(value, c.value) << c.text.toStdString();
        if (value && c.value) {
            // The type is checked too, because an integer 7 and a floating 7.0 may compare as
            // equal.
            EXPECT_EQ(value->type(), c.value->type()) << c.text.toStdString();
        }
    }
}

// A draft is ready when each required blank is given and no given blank is invalid; an optional
// blank with a bad value holds it back too.
TEST(CommandDraftReady, RequiredAndInvalidBlanks) {
    const auto user = blank("user", BlankKind::member, true);
    const auto days = blank("days", BlankKind::wholeNumber);
    const auto reason = blank("reason", BlankKind::text);
    auto d = draftOf({user, days, reason});
    EXPECT_FALSE(d.ready());
    // The calls return a new draft, so the result has to be assigned. Blanks alone count as not
    // given.
    d = d.withPick("user", Json("u1"), "Ann").withText("reason", "   ");
    EXPECT_FALSE(d.isGiven(reason));
    EXPECT_TRUE(d.ready());
    d = d.withText("days", "9223372036854775808");
    EXPECT_TRUE(d.isInvalid(days));
    EXPECT_FALSE(d.ready());
    d = d.withText("days", "+3").withText("reason", " spam ");
    EXPECT_TRUE(d.ready());
    // The arguments follow the order of the command's blanks, though reason was filled before
    // days. They carry converted values: "+3" goes out as 3 and " spam " trimmed.
    EXPECT_EQ(d.wireBlanks().dump(), R"({"user":"u1","days":3,"reason":"spam"})");
    d = d.cleared("user");
    EXPECT_FALSE(d.ready());
    EXPECT_EQ(d.wireBlanks().dump(), R"({"days":3,"reason":"spam"})");
    EXPECT_TRUE(draftOf({}).ready());
    // A picked value is checked against its blank too.
    auto yes = draftOf({blank("ok", BlankKind::yesNo, true)}).withPick("ok", Json("yes"), "Yes");
    // A yes/no blank takes a boolean, so the string "yes" fills it but is invalid.
    EXPECT_TRUE(yes.isInvalid(blank("ok", BlankKind::yesNo, true)));
    EXPECT_TRUE(yes.withPick("ok", Json(true), "Yes").ready());
}

// Typed kinds keep the trimmed text even when it is invalid, as with 1.5 for a whole number. A
// choice is filled only by an exact match and becomes a picked entry; a member stays empty.
TEST(CommandDraftFirstBlank, FillsFromTheTextAfterTheCommand) {
    const auto days = draftOf({blank("days", BlankKind::wholeNumber)});
    const auto filled = days.withFirstBlank("  1.5 ");
    ASSERT_NE(filled.entryOf("days"), nullptr);
    EXPECT_EQ(std::get<TypedEntry>(*filled.entryOf("days")).text, "1.5");
    EXPECT_FALSE(filled.ready());
    EXPECT_TRUE(days.withFirstBlank("   ").entries().empty());

    const auto colour = draftOf({blank("colour", BlankKind::choice, true, {"Red", "Blue"})});
    EXPECT_TRUE(colour.withFirstBlank("red").entries().empty());
    const auto picked = colour.withFirstBlank(" Blue ");
    EXPECT_EQ(std::get<PickedEntry>(*picked.entryOf("colour")).value, Json("Blue"));
    EXPECT_TRUE(picked.ready());
    EXPECT_TRUE(draftOf({blank("who", BlankKind::member)}).withFirstBlank("ann").entries().empty());
}

}  // namespace
}  // namespace kavru
