#include "shared/thread/thread_window.h"
#include "tests/unit/thread/thread_test_support.h"

namespace kavru::thread::test {
namespace {

using storage::ReactionMap;
using storage::ReactionTally;

class ThreadWindowTest : public ThreadDbTest {
protected:
    const QString conv = QStringLiteral("c1");

    std::vector<Message> rowsOf(const ThreadWindow& w) {
        const auto upper = w.upper();
        const auto size = w.size();
        const QString thread = conv;
        return tx([=](storage::Conn& c) { return storage::q::threadWindowBefore(c, thread, upper, size); });
    }
    // The snapshot a fresh watch delivers first.
    std::vector<Message> watched(const ThreadWindow& w) {
        std::optional<std::vector<Message>> got;
        auto sub = w.watch().listen([&](const std::vector<Message>& rows) { got = rows; });
        for (int i = 0; i < 200 && !got; ++i) runTask(db().run([](storage::Conn&) { return 0; }));
        drain();
        EXPECT_TRUE(got.has_value());
        return got.value_or(std::vector<Message>{});
    }
    std::optional<MessageReveal> reveal(ThreadWindow& w, const QString& id) { return runTask(w.reveal(id, rowsOf(w))); }
};

TEST_F(ThreadWindowTest, ShortThreadsComeWholeOldestFirstWithTiesInInsertionOrder) {
    message(conv, QStringLiteral("b"), QStringLiteral("peer"), kStartMs + 5);
    message(conv, QStringLiteral("a"), QStringLiteral("peer"), kStartMs);
    message(conv, QStringLiteral("tie2"), QStringLiteral("peer"), kStartMs + 9);
    message(conv, QStringLiteral("tie1"), QStringLiteral("peer"), kStartMs + 9);
    message(QStringLiteral("other"), QStringLiteral("x"), QStringLiteral("peer"), kStartMs + 1);
    StoredThread store(db(), conv);
    ThreadWindow w(store);
    EXPECT_EQ(ids(watched(w)), (QStringList{"a", "b", "tie2", "tie1"}));
    EXPECT_TRUE(w.reachesStart(4));
    EXPECT_TRUE(w.reachesNewest());
}

TEST_F(ThreadWindowTest, RevealsOfShownMissingAndNearMessages) {
    fill(conv, 600);
    message(QStringLiteral("other"), QStringLiteral("elsewhere"), QStringLiteral("peer"), kStartMs);
    StoredThread store(db(), conv);
    ThreadWindow w(store);
    EXPECT_EQ(rowsOf(w).size(), 500u);

    // Shown: at once, on this device.
    EXPECT_EQ(runTask(w.reveal(QStringLiteral("m599"), rowsOf(w))), (MessageReveal{"m599", true}));
    // Not stored for this thread (another conversation's, or none): not on this device.
    for (const char* id : {"elsewhere", "never"}) {
        EXPECT_EQ(reveal(w, QString::fromLatin1(id)), (MessageReveal{QString::fromLatin1(id), false})) << id;
        EXPECT_EQ(w.size(), 500);
    }
    // Depth 500 but missing from a stale list: the size stands, the target waits.
    EXPECT_EQ(runTask(w.reveal(QStringLiteral("m100"), {})), std::nullopt);
    EXPECT_EQ(w.size(), 500);
    EXPECT_EQ(w.revealIn({}), std::nullopt);
    EXPECT_EQ(w.revealIn(rowsOf(w)), (MessageReveal{"m100", true}));
    EXPECT_EQ(w.revealIn(rowsOf(w)), std::nullopt);
}

TEST_F(ThreadWindowTest, DepthFiveHundredAndOneGrowsTheWindowToFiveHundredFiftyOne) {
    fill(conv, 600);
    StoredThread store(db(), conv);
    ThreadWindow w(store);
    EXPECT_EQ(reveal(w, QStringLiteral("m99")), std::nullopt);  // depth 501
    EXPECT_EQ(w.size(), 551);
    const auto snapshot = watched(w);
    ASSERT_EQ(snapshot.size(), 551u);
    EXPECT_EQ(snapshot.front().id, QStringLiteral("m49"));
    EXPECT_EQ(w.revealIn(snapshot), (MessageReveal{"m99", true}));
    EXPECT_EQ(w.revealIn(snapshot), std::nullopt);
}

TEST_F(ThreadWindowTest, DeepRevealsMoveTheWindowToTheTargetsPage) {
    fill(conv, 3000);
    StoredThread store(db(), conv);
    ThreadWindow w(store);
    // m1400 lies at depth 1600: the window grows to 1650, within the cap.
    EXPECT_EQ(reveal(w, QStringLiteral("m1400")), std::nullopt);
    EXPECT_EQ(w.size(), 1650);
    EXPECT_TRUE(w.reachesNewest());
    // m100 lies at depth 2900: its page, 250 rows either side.
    EXPECT_EQ(reveal(w, QStringLiteral("m100")), std::nullopt);
    const auto page = rowsOf(w);
    ASSERT_EQ(page.size(), 100u + 1 + 250);
    EXPECT_EQ(page.front().id, QStringLiteral("m0"));
    EXPECT_EQ(page.back().id, QStringLiteral("m350"));
    EXPECT_FALSE(w.reachesNewest());
    EXPECT_EQ(w.revealIn(page), (MessageReveal{"m100", true}));
    // A message newer than the moved window: its own page again.
    EXPECT_EQ(reveal(w, QStringLiteral("m2900")), std::nullopt);
    const auto later = rowsOf(w);
    EXPECT_EQ(later.back().id, QStringLiteral("m2999"));
    EXPECT_TRUE(w.reachesNewest());
    EXPECT_EQ(w.revealIn(later), (MessageReveal{"m2900", true}));
    EXPECT_EQ(w.size(), 100 + 250);
}

TEST_F(ThreadWindowTest, OlderPagesLoadNearTheTopUpToTheStart) {
    fill(conv, 1000);
    StoredThread store(db(), conv);
    ThreadWindow w(store);
    // Far from the top: nothing.
    EXPECT_FALSE(runTask(w.viewAt(300, 320, rowsOf(w))));
    EXPECT_EQ(w.size(), 500);
    struct Step {
        int64_t size;
        size_t shown;
        bool atStart;
    };
    for (const Step& step : {Step{750, 750, false}, Step{1000, 1000, false}, Step{1250, 1000, true}}) {
        EXPECT_TRUE(runTask(w.viewAt(99, 110, rowsOf(w))));
        EXPECT_EQ(w.size(), step.size);
        EXPECT_EQ(rowsOf(w).size(), step.shown);
        EXPECT_EQ(w.reachesStart(rowsOf(w).size()), step.atStart);
    }
    // At the start nothing more is loaded.
    EXPECT_FALSE(runTask(w.viewAt(0, 10, rowsOf(w))));
}

TEST_F(ThreadWindowTest, TheWindowStaysWithinTwoThousandRowsAndPagesBackDown) {
    fill(conv, 4000);
    StoredThread store(db(), conv);
    ThreadWindow w(store);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(runTask(w.viewAt(0, 20, rowsOf(w))));
    auto rows = rowsOf(w);
    EXPECT_LE(rows.size(), 2000u);
    EXPECT_FALSE(w.reachesNewest());
    // Two pages are kept below the reader.
    EXPECT_EQ(rows.front().id, QStringLiteral("m%1").arg(4000 - 500 - 8 * 250));
    EXPECT_GE(rows.size(), 20u + 1 + 500);

    // Reading back down brings newer pages in and drops old ones far above.
    int guard = 0;
    while (!w.reachesNewest() && guard++ < 20) {
        rows = rowsOf(w);
        const auto n = int64_t(rows.size());
        ASSERT_TRUE(runTask(w.viewAt(n - 30, n - 1, rows)));
        EXPECT_LE(rowsOf(w).size(), 2000u);
    }
    EXPECT_TRUE(w.reachesNewest());
    EXPECT_EQ(rowsOf(w).back().id, QStringLiteral("m3999"));
    // Back to the newest rows at once.
    for (int i = 0; i < 8; ++i) runTask(w.viewAt(0, 20, rowsOf(w)));
    EXPECT_TRUE(w.toNewest());
    EXPECT_EQ(w.size(), 500);
    EXPECT_EQ(rowsOf(w).back().id, QStringLiteral("m3999"));
}

TEST(SameReactions, ComparesTalliesInOrderButNotTheMessageOrder) {
    const ReactionTally ab{QStringLiteral("👍"), {"a", "b"}, std::nullopt, std::nullopt};
    const ReactionTally ba{QStringLiteral("👍"), {"b", "a"}, std::nullopt, std::nullopt};
    const ReactionTally heart{QStringLiteral("❤️"), {"a"}, std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        ReactionMap a, b;
        bool same;
    };
    const std::vector<Case> cases{
        {"both empty", {}, {}, true},
        {"equal", {{"m1", {ab}}}, {{"m1", {ab}}}, true},
        {"message order", {{"m1", {ab}}, {"m2", {heart}}}, {{"m2", {heart}}, {"m1", {ab}}}, true},
        {"reactor order", {{"m1", {ab}}}, {{"m1", {ba}}}, false},
        {"tally order", {{"m1", {ab, heart}}}, {{"m1", {heart, ab}}}, false},
        {"another message", {{"m1", {ab}}}, {{"m2", {ab}}}, false},
        {"one more key", {{"m1", {ab}}}, {{"m1", {ab}}, {"m2", {heart}}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(sameReactions(c.a, c.b), c.same) << c.name;
}

}  // namespace
}  // namespace kavru::thread::test
