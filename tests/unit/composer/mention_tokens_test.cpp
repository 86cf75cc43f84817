// Mention tokens: matching, display runs, flattening, the composer's picks
// and the picker's candidates.
#include "shared/composer/mention_tokens.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

// Checks the text functions behind mentions, which work on two forms of one message: the stored
// form with tokens such as <@u1>, and the visible form with names plus a list of picks. A pick
// records where a name stands in the visible text and which token it sends. The tests go from
// tokens to runs and drafts, back from picks to tokens, and through the edits that move or drop
// picks, then on to finding a query, listing candidates and inserting one. All of it is plain
// function calls on values, with no session or event loop.
const AppLocalizations& en() {
    return lookupAppLocalizations(QStringLiteral("en"));
}
const AppLocalizations& tr() {
    return lookupAppLocalizations(QStringLiteral("tr"));
}

// "gone" is deleted yet still has a name, and only u1 has a handle, so the tests can tell those
// states apart.
MentionDirectory directory() {
    MentionDirectory d;
    d.names = {{"u1", "Ada Lovelace"}, {"u2", "Bob"}, {"gone", "Old Name"}};
    d.handles = {{"u1", "ada"}};
    d.roles = {{"r1", "Mods", 0xff0000, 3, true, false}};
    d.isDeleted = [](const QString& id) { return id == "gone"; };
    return d;
}

TEST(MentionRuns, NamesRolesDeletedAndUnknown) {
    const auto runs = mentionRuns(en(), "hi <@u1>, <@gone> <@nobody> <@&r1><@&r9> @everyone", directory());
    std::vector<std::pair<QString, MentionRunKind>> seen;
    for (const auto& r : runs) seen.emplace_back(r.text, r.kind);
    using K = MentionRunKind;
    const std::vector<std::pair<QString, MentionRunKind>> expected = {
        {"hi ", K::text},
        {"@Ada Lovelace", K::user},
        {", ", K::text},
        {"@Deleted account", K::user},
        {" ", K::text},
        {"@unknown", K::unknown},
        {" ", K::text},
        {"@Mods", K::role},
        {"@unknown", K::unknown},
        {" ", K::text},
        {"@everyone", K::everyone},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(runs[1].handle, "ada");
    EXPECT_EQ(runs[1].userId, "u1");
    // Runs count the text between mentions too: 1 is Ada, 3 the deleted account and 7 the role.
    // The deleted account shows no handle but keeps its user id.
    EXPECT_FALSE(runs[3].handle);
    EXPECT_EQ(runs[3].userId, "gone");
    EXPECT_EQ(runs[7].colour, 0xff0000);
    EXPECT_EQ(mentionPlainText(tr(), "<@x> <@gone>", directory()), QString::fromUtf8("@bilinmeyen @Silinmiş hesap"));
    // Ids come in order of first appearance, each once; the role and @everyone add none.
    EXPECT_EQ(mentionTokenUserIds("<@b> <@&r> <@a> <@b> @everyone"), (QStringList{"b", "a"}));
}

TEST(MentionDraft, TurnsTokensBackIntoPicksThatSendTheSameTokens) {
    const QString stored = "ping <@gone> and <@&r1> or <@zz> @everyone";
    const auto draft = mentionDraft(en(), stored, directory());
    // A draft shows the stored name of a deleted account, where display runs show the "Deleted
    // account" label.
    EXPECT_EQ(draft.text, "ping @Old Name and @Mods or @unknown @everyone");
    // The unknown <@zz> gets a pick too, or its token would be lost on sending. @everyone needs
    // none, as its text is already its token.
    ASSERT_EQ(draft.picks.size(), 3u);
    // It starts at 19: 5 for "ping ", 9 for "@Old Name" and 5 for " and ".
    EXPECT_EQ(draft.picks[1], (MentionPick{19, 5, "<@&r1>", MentionRunKind::role, 0xff0000}));
    EXPECT_EQ(mentionBody(draft.text, draft.picks), stored);
}

TEST(MentionBody, ReplacesPicksInsideTheTextOnly) {
    // The text is 13 long. The first two picks end at 4 and 13 and are replaced; the third would
    // end at 22 and is skipped. Positions refer to the visible text, not to the body as it grows.
    const std::vector<MentionPick> picks = {
        {0, 4, "<@a>", MentionRunKind::user, {}},
        {9, 4, "<@b>", MentionRunKind::user, {}},
        {12, 10, "<@c>", MentionRunKind::user, {}},
    };
    EXPECT_EQ(mentionBody("@Ann and @Bob", picks), "<@a> and <@b>");
}

TEST(ShiftPicks, KeepsMovesOrDropsByWhereTheChangeFalls) {
    const std::vector<MentionPick> picks = {{3, 4, "<@a>", MentionRunKind::user, {}}};
    // An empty start means that the pick is expected to be dropped.
    struct Case {
        QString after;
        std::optional<qsizetype> start;
    };
    const QString before = "hi @Ann!";
    // The pick covers 3 to 7. An insert at 7 touches only its end and leaves it alone, while one
    // at 5 falls inside and drops it. Three characters typed in front move it to 6, and one
    // deleted in front moves it to 2.
    const Case cases[] = {
        {"hi @Ann!", 3},     // unchanged
        {"oh hi @Ann!", 6},  // typed before
        {"hi @Ann!!", 3},    // typed after
        {"hi @Anne!", 3},    // typed right after it
        {"hi @Axnn!", {}},   // typed inside
        {"hi Ann!", {}},     // deleted its "@"
        {"i @Ann!", 2},      // deleted before
    };
    for (const auto& c : cases) {
        const auto shifted = shiftPicks(picks, before, c.after);
        if (!c.start) {
            EXPECT_TRUE(shifted.empty()) << c.after.toStdString();
        } else {
            ASSERT_EQ(shifted.size(), 1u) << c.after.toStdString();
            EXPECT_EQ(shifted[0].start, *c.start) << c.after.toStdString();
        }
    }
}

TEST(DraftRuns, SplitsPicksAndEveryone) {
    const std::vector<MentionPick> picks = {
        {6, 4, "<@a>", MentionRunKind::user, {}},
        {7, 2, "<@x>", MentionRunKind::user, {}},   // overlaps: skipped
        {40, 2, "<@y>", MentionRunKind::user, {}},  // outside
    };
    const auto runs = draftRuns("hello @Ann @everyone", true, picks);
    // The four runs are "hello ", "@Ann", the space and "@everyone".
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1].text, "@Ann");
    EXPECT_EQ(runs[1].kind, MentionRunKind::user);
    EXPECT_EQ(runs[3].kind, MentionRunKind::everyone);
    // With the flag false, @everyone is ordinary text and isn't even split off as a run of its
    // own.
    const auto plain = draftRuns("hello @everyone", false, {});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].kind, MentionRunKind::text);
}

TEST(ActiveMentionQuery, OnlyAfterWhiteSpaceOrAtTheStart) {
    struct Case {
        QString text;
        qsizetype caret;
        std::optional<MentionQuery> query;
    };
    // The query ends at the caret, not at the end of the word, so caret 5 in "hi @ad" gives "a".
    // An "@" after a letter, white space after the query, or a caret outside the text gives no
    // query.
    const Case cases[] = {
        {"@", 1, MentionQuery{0, ""}},
        {"hi @ad", 6, MentionQuery{3, "ad"}},
        {"hi @ad", 5, MentionQuery{3, "a"}},
        {"mail a@b", 8, {}},
        {"@ad x", 5, {}},
        {"@ad", 4, {}},
        {"@ad", -1, {}},
        {"x\n@b", 4, MentionQuery{2, "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(activeMentionQuery(c.text, c.caret), c.query) << c.text.toStdString();
}

TEST(MentionCandidates, MembersByFoldedLabelRolesByPositionThenEveryone) {
    const std::vector<std::pair<QString, QString>> names = {
        {"u3", QString::fromUtf8("İlker Tan")}, {"u1", "zeynep Ada"}, {"u2", "Adam"}, {"b1", "Helper"}};
    const std::map<QString, QString> handles = {{"b1", "adabot"}};
    const std::vector<MentionRole> roles = {
        {"r1", "Admins", {}, 1, true, false},
        {"r2", "Adepts", 0x00ff00, 5, false, false},
        {"r3", "@everyone", {}, 0, true, true},
    };
    auto labels = [](const std::vector<MentionCandidate>& cs) {
        QStringList out;
        for (const auto& c : cs) out << c.label;
        return out;
    };
    // Matching ignores case and looks beyond the start of a label: "AD" finds zeynep Ada by her
    // second word, and Helper only through the handle "adabot". Adepts would match as well, but it
    // is left out unless the third argument is true.
    const auto some = mentionCandidates({"b1"}, handles, false, names, "AD", roles);
    EXPECT_EQ(labels(some), (QStringList{"Adam", "Helper", "zeynep Ada", "Admins"}));
    EXPECT_TRUE(some[1].isBot);
    EXPECT_EQ(some[3].token, "<@&r1>");
    // An empty query matches everyone. Adepts at position 5 comes before Admins at 1, and the role
    // r3 isn't listed as a role, so "everyone" appears once.
    const auto all = mentionCandidates({}, handles, true, names, "", roles);
    EXPECT_EQ(labels(all), (QStringList{"Adam", "Helper", QString::fromUtf8("İlker Tan"), "zeynep Ada", "Adepts",
                                        "Admins", "everyone"}));
    EXPECT_EQ(all.back().token, "@everyone");
    // Turkish folding: I, İ, i and ı meet.
    EXPECT_EQ(labels(mentionCandidates({}, {}, false, names, QString::fromUtf8("ıl"), {})),
              (QStringList{QString::fromUtf8("İlker Tan")}));
}

TEST(InsertMention, ReplacesTheQueryAndAddsAPick) {
    const MentionCandidate ann{"Ann", "<@a>", MentionCandidateKind::member, {}, "a", {}, false};
    const std::vector<MentionPick> earlier = {{0, 4, "<@b>", MentionRunKind::user, {}}};
    // Typed in the middle of a line with a space after the caret: two spaces.
    const auto in = insertMention(ann, earlier, MentionQuery{8, "An"}, "@Bob hi @An there");
    EXPECT_EQ(in.text, "@Bob hi @Ann  there");
    // The query began at 8, and "@Ann" with its space adds 5, so the caret is at 13, before the
    // space that was already there.
    EXPECT_EQ(in.caret, 13);
    ASSERT_EQ(in.picks.size(), 2u);
    EXPECT_EQ(in.picks[0].start, 0);
    EXPECT_EQ(in.picks[1], (MentionPick{8, 4, "<@a>", MentionRunKind::user, {}}));
    EXPECT_EQ(mentionBody(in.text, in.picks), "<@b> hi <@a>  there");

    const MentionCandidate everyone{"everyone", "@everyone", MentionCandidateKind::everyone, {}, {}, {}, false};
    const auto all = insertMention(everyone, {}, MentionQuery{0, "ev"}, "@ev");
    EXPECT_EQ(all.text, "@everyone ");
    // "@everyone" goes in as plain text, since what is shown and what is sent are the same.
    EXPECT_TRUE(all.picks.empty());
}

}  // namespace
}  // namespace kavru
