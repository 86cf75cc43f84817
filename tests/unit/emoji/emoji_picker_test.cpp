#include "shared/emoji/emoji_grid.h"
#include "shared/emoji/emoji_picker_cubit.h"

#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::emoji {
namespace {

// Entries with no content of their own: the grid only places pointers.
std::vector<EmojiEntry> pool(400);

EmojiSection section(std::optional<QString> id, int count, int from = 0) {
    EmojiSection s{std::move(id), {}};
    for (int i = 0; i < count; ++i) s.entries.push_back(&pool[static_cast<size_t>(from + i)]);
    return s;
}

TEST(EmojiGridTest, ColumnsAndCellWidths) {
    struct Case {
        double width;
        bool compact;
        int columns;
        double cell;
    };
    for (const Case& c : std::vector<Case>{{352, false, 8, 42}, {400, true, 8, 48}, {20, false, 1, 4}}) {
        const EmojiGridLayout layout = grid::layout({section("a", 3)}, c.width, grid::cellExtent(c.compact));
        EXPECT_EQ(layout.columns, c.columns) << c.width;
        EXPECT_DOUBLE_EQ(layout.cellWidth, c.cell) << c.width;
    }
}

TEST(EmojiGridTest, RowsKeepSectionsApartAndHeadingsAreSkippedByArrows) {
    // a: 8 + 8 + 3 entries; b: 2 entries; 8 columns.
    const EmojiGridLayout layout = grid::layout({section("a", 19), section("b", 2, 19)}, 352, 40);
    ASSERT_EQ(layout.rows.size(), 6u);  // head a, 8, 8, 3, head b, 2
    EXPECT_EQ(layout.headingRow.at("a"), 0);
    EXPECT_EQ(layout.headingRow.at("b"), 4);
    EXPECT_EQ(layout.rows[3].count, 3);
    EXPECT_EQ(layout.rows[5].first, 19);

    struct Case {
        int from;
        GridMove move;
        int to;
    };
    const std::vector<Case> cases{
        {15, GridMove::down, 18},                            // 8th column onto a row of 3: its last cell
        {18, GridMove::up, 10},                              // back up keeps the 3rd column
        {18, GridMove::down, 20},                            // over the heading of b, to its 2nd (last) cell
        {20, GridMove::up, 17},                              // over the heading, column 2 of the row of 3
        {3, GridMove::up, 3},                                // first cells row: stays
        {20, GridMove::right, 20},                           // last entry: stays
        {0, GridMove::left, 0},    {7, GridMove::right, 8},  // right runs on to the next row
        {99, GridMove::left, 19},                            // clamped first
    };
    for (const Case& c : cases) EXPECT_EQ(grid::move(layout, c.from, c.move), c.to) << c.from;
    EXPECT_EQ(grid::move(grid::layout({}, 352, 40), 5, GridMove::down), 0);
}

TEST(EmojiGridTest, RevealSectionAtAndHeights) {
    EXPECT_EQ(grid::reveal(2, 40, 100, 200), 80.0);  // 80..120 partly above: to the top
    EXPECT_EQ(grid::reveal(1, 40, 100, 200), 40.0);
    EXPECT_EQ(grid::reveal(8, 40, 100, 200), 160.0);  // bottom 360 → 360 − 200
    EXPECT_EQ(grid::reveal(5, 40, 100, 200), std::nullopt);

    const EmojiGridLayout layout = grid::layout({section("a", 19), section("b", 2, 19)}, 352, 40);
    EXPECT_EQ(grid::sectionAt(layout, 0, 40), QStringLiteral("a"));
    EXPECT_EQ(grid::sectionAt(layout, 159, 40), QStringLiteral("a"));
    EXPECT_EQ(grid::sectionAt(layout, 160, 40), QStringLiteral("b"));

    EXPECT_EQ(grid::pickerHeight(false, 800, 0), 420);
    EXPECT_EQ(grid::pickerHeight(true, 800, 0), 480);
    EXPECT_EQ(grid::pickerHeight(true, 800, 400), 304);
    EXPECT_EQ(grid::pickerHeight(true, 300, 0), 240);
}

const char* kTiny = R"({"unicode":"15.1","groups":[
 {"id":"smileys_emotion","emoji":[{"e":"😀","en":["grinning face"]},{"e":"😂","en":["tears of joy"]}]},
 {"id":"people_body","emoji":[
   {"e":"✋","t":["✋🏻","✋🏼","✋🏽","✋🏾","✋🏿"],"en":["raised hand"]},
   {"e":"👍","t":["👍🏻","👍🏼","👍🏽","👍🏾","👍🏿"],"en":["thumbs up"],"tr":["beğen"]}]}]})";

class FixedAsset final : public EmojiAssetSource {
public:
    QCoro::Task<QByteArray> read() override { co_return QByteArray(kTiny); }
};

class EmojiPickerCubitTest : public test::LoopTest {
protected:
    FixedAsset asset;
    EmojiCatalogueStore store{asset};
    MemoryKeychainStore keychain;
    EmojiPrefsService prefs{keychain};

    std::unique_ptr<EmojiPickerCubit> open(EmojiPrefsService* withPrefs) {
        auto cubit = std::make_unique<EmojiPickerCubit>(store, withPrefs);
        cubit->setGeometry(352, false);
        drain();
        return cubit;
    }
};

TEST_F(EmojiPickerCubitTest, APickRecordsTheDefaultFormAndAnswersTheTone) {
    runTask(prefs.load());
    auto picker = open(&prefs);
    ASSERT_TRUE(picker->state().catalogue);
    picker->chooseTone(SkinTone::medium);
    drain();
    EXPECT_EQ(picker->state().tone, SkinTone::medium);
    EXPECT_FALSE(picker->state().toneRowOpen);

    // 👍 is the 4th entry: no recent section yet.
    EXPECT_EQ(picker->state().layout->headingRow.count("recent"), 0u);
    EXPECT_EQ(picker->pick(3), QStringLiteral("👍🏽"));
    drain();
    EXPECT_EQ(prefs.recent().value(), QStringList{QStringLiteral("👍")});
    EXPECT_EQ(picker->state().layout->headingRow.at("recent"), 0);
    EXPECT_EQ(picker->state().layout->entries.front()->e, QStringLiteral("👍"));
}

TEST_F(EmojiPickerCubitTest, WithoutPreferencesTheToneIsLocalAndNothingIsRecorded) {
    auto picker = open(nullptr);
    picker->chooseTone(SkinTone::dark);
    EXPECT_EQ(picker->state().tone, SkinTone::dark);
    EXPECT_EQ(picker->pick(2), QStringLiteral("✋🏿"));
    EXPECT_EQ(picker->state().layout->headingRow.count("recent"), 0u);
    // A new picker starts from the default tone again.
    EXPECT_EQ(open(nullptr)->state().tone, SkinTone::none);
}

TEST_F(EmojiPickerCubitTest, KeysMoveSearchResetsAndHeldEnterPicksOnce) {
    auto picker = open(nullptr);
    EXPECT_TRUE(picker->key(Qt::Key_Right, false, false).consumed);
    EXPECT_EQ(picker->state().activeIndex, 1);
    const PickerKeyOutcome down = picker->key(Qt::Key_Down, false, false);
    EXPECT_EQ(picker->state().activeIndex, 3);  // a row of 2 below: its last cell
    EXPECT_EQ(down.revealRow, 3);
    EXPECT_FALSE(picker->key(Qt::Key_Down, false, true).consumed);  // composing
    EXPECT_FALSE(picker->key(Qt::Key_A, false, false).consumed);

    const PickerKeyOutcome enter = picker->key(Qt::Key_Return, false, false);
    EXPECT_EQ(enter.picked, QStringLiteral("👍"));
    const PickerKeyOutcome repeat = picker->key(Qt::Key_Enter, true, false);
    EXPECT_TRUE(repeat.consumed);
    EXPECT_FALSE(repeat.picked);

    picker->setQuery(QStringLiteral("tears"));
    EXPECT_EQ(picker->state().activeIndex, 0);
    EXPECT_EQ(picker->state().layout->entries.size(), 1u);
    EXPECT_TRUE(picker->state().layout->headingRow.empty());
    picker->setQuery(QStringLiteral("nothing at all"));
    EXPECT_TRUE(picker->state().layout->entries.empty());
    EXPECT_FALSE(picker->key(Qt::Key_Return, false, false).consumed);
}

}  // namespace
}  // namespace kavru::emoji
