#include "shared/emoji/reactions.h"

#include "tests/fakes/emoji/scripted_reactors.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::emoji {
namespace {

Tally named(const QString& emoji, QStringList ids) {
    return Tally{emoji, std::move(ids), std::nullopt, std::nullopt};
}
Tally counted(const QString& emoji, qint64 count, bool mine) {
    return Tally{emoji, {}, count, mine};
}

Tallies distinct(int n, const QString& selfId = {}) {
    Tallies out;
    for (int i = 0; i < n; ++i) out.push_back(named(QStringLiteral("e%1").arg(i), {QStringLiteral("u1")}));
    if (!selfId.isEmpty() && n > 0) out.front().reactorIds.append(selfId);
    return out;
}

struct Toggles {
    std::vector<std::pair<QString, bool>> calls;
    ReactionChoice::Toggle record() {
        return [this](const QString& emoji, bool on) { calls.emplace_back(emoji, on); };
    }
};

TEST(ReactionChoiceTest, NineteenTwentyAndCanReact) {
    Toggles toggles;
    const ReactionChoice nineteen(distinct(19), QStringLiteral("me"), toggles.record(), true);
    EXPECT_FALSE(nineteen.full());
    EXPECT_TRUE(nineteen.more());
    EXPECT_EQ(nineteen.quick(), ReactionChoice::quickSet());

    Tallies twentyTallies = distinct(19, QStringLiteral("me"));
    twentyTallies.push_back(named(QStringLiteral("😂"), {QStringLiteral("u2")}));
    const ReactionChoice twenty(twentyTallies, QStringLiteral("me"), toggles.record(), true);
    EXPECT_TRUE(twenty.full());
    EXPECT_FALSE(twenty.more());
    EXPECT_EQ(twenty.quick(), QStringList{QStringLiteral("😂")});
    EXPECT_TRUE(twenty.any());
    twenty.toggle(QStringLiteral("🦄"));  // a new emoji no longer fits
    twenty.toggle(QStringLiteral("😂"));     // someone else's: adds mine
    twenty.toggle(QStringLiteral("e0"));    // mine: removes it

    const ReactionChoice barred(distinct(2, QStringLiteral("me")), QStringLiteral("me"), toggles.record(), false);
    EXPECT_FALSE(barred.more());
    EXPECT_TRUE(barred.quick().isEmpty());
    EXPECT_FALSE(barred.any());
    barred.toggle(QStringLiteral("e1"));  // not mine, cannot react: nothing
    barred.toggle(QStringLiteral("e0"));  // removing one's own needs no right

    const std::vector<std::pair<QString, bool>> expected{
        {QStringLiteral("😂"), true}, {QStringLiteral("e0"), false}, {QStringLiteral("e0"), false}};
    EXPECT_EQ(toggles.calls, expected);
}

TEST(ReactionChoiceTest, MineFollowsTheFlagElseTheIds) {
    const ReactionChoice choice({counted(QStringLiteral("👍"), 4, true), named(QStringLiteral("❤️"), {"a", "me"})},
                                QStringLiteral("me"), nullptr, true);
    EXPECT_TRUE(choice.isMine(QStringLiteral("👍")));
    EXPECT_TRUE(choice.isMine(QStringLiteral("❤️")));
    EXPECT_FALSE(choice.isMine(QStringLiteral("😂")));
}

TEST(ReactionTextsTest, SummariesAndNames) {
    const auto nameOf = [](const QString& id) { return QStringLiteral("N") + id; };
    QStringList ten, eleven;
    for (int i = 0; i < 10; ++i) ten.append(QString::number(i));
    eleven = ten;
    eleven.insert(0, QStringLiteral("me"));
    struct Case {
        Tally tally;
        const char* language;
        QString names;
    };
    const std::vector<Case> cases{
        {named("👍", {"a"}), "en", "Na"},
        {named("👍", {"me", "a"}), "tr", "Sen, Na"},
        {named("👍", ten), "en", "N0, N1, N2, N3, N4, N5, N6, N7, N8, N9"},
        {named("👍", eleven), "en", "You, N0, N1, N2, N3, N4, N5, N6, N7, N8 and 1 more"},
        {named("👍", eleven), "tr", "Sen, N0, N1, N2, N3, N4, N5, N6, N7, N8 ve 1 kişi daha"},
        {counted("👍", 1, false), "en", "👍, 1 reaction"},
        {counted("👍", 2, false), "en", "👍, 2 reactions"},
        {counted("👍", 1, false), "tr", "👍, 1 tepki"},
        {counted("👍", 5, false), "tr", "👍, 5 tepki"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reactionNames(c.tally, nullptr, QStringLiteral("me"), nameOf, QString::fromLatin1(c.language)),
                  c.names);
    }
    // A counted tally names its reactors from the loaded source.
    const Tally source = named("👍", {"me", "b"});
    EXPECT_EQ(reactionNames(counted("👍", 2, true), &source, QStringLiteral("me"), nameOf, QStringLiteral("en")),
              QStringLiteral("You, Nb"));
}

using emoji::test::ScriptedReactors;

class ReactorReadsTest : public kavru::test::LoopTest {};

TEST_F(ReactorReadsTest, OneReadAtATimeDroppedWhenTalliesChangeAndRetriedAfterAFailure) {
    auto source = std::make_shared<ScriptedReactors>();
    const Tallies first{counted(QStringLiteral("👍"), 2, false)};
    const Tallies full{named(QStringLiteral("👍"), {"a", "b"})};
    ReactorReads reads;
    EXPECT_FALSE(reads.setChoice(ReactionChoice(first, "me", nullptr, true, source), false));
    ASSERT_TRUE(reads.needsRead());

    // Two readers share one read; a failure answers the tallies, stores nothing.
    auto a = reads.read();
    auto b = reads.read();
    drain();
    EXPECT_EQ(source->reads, 1);
    source->pending.back().fail(std::make_exception_ptr(std::runtime_error("offline")));
    EXPECT_EQ(runTask(std::move(a)), first);
    EXPECT_EQ(runTask(std::move(b)), first);
    EXPECT_FALSE(reads.loaded());

    // Tried again; the tallies change meanwhile: answered, not stored, and a
    // hovered pointer asks for a new read at once.
    auto c = reads.read();
    drain();
    EXPECT_EQ(source->reads, 2);
    const Tallies second{counted(QStringLiteral("👍"), 3, false)};
    EXPECT_TRUE(reads.setChoice(ReactionChoice(second, "me", nullptr, true, source), true));
    source->pending.back().complete(full);
    EXPECT_EQ(runTask(std::move(c)), full);
    EXPECT_FALSE(reads.loaded());

    // Equal tallies keep what was read: no second read.
    const Tallies third{named(QStringLiteral("👍"), {"a", "b", "c"})};
    auto d = reads.read();
    drain();
    source->pending.back().complete(third);
    EXPECT_EQ(runTask(std::move(d)), third);
    ASSERT_TRUE(reads.loaded());
    EXPECT_FALSE(reads.setChoice(ReactionChoice(second, "me", nullptr, true, source), true));
    EXPECT_EQ(runTask(reads.read()), third);
    EXPECT_EQ(source->reads, 3);
    // Answering from what was read keeps it for the next reader.
    EXPECT_EQ(reads.loaded(), std::optional<Tallies>(third));
    EXPECT_EQ(runTask(reads.read()), third);

    // Named tallies need no read at all, however often asked.
    EXPECT_FALSE(reads.setChoice(ReactionChoice(full, "me", nullptr, true, source), true));
    EXPECT_EQ(runTask(reads.read()), full);
    EXPECT_EQ(runTask(reads.read()), full);
    EXPECT_EQ(source->reads, 3);
}

}  // namespace
}  // namespace kavru::emoji
