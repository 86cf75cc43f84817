/*
 * Checks a list model that turns a whole new list into row signals by comparing keys. Most tests
 * fill a model, attach signal spies, call setRows() again and look at the rows and the signals.
 * applyAndCheck() holds the conditions that must be true after any such change and serves both the
 * table of named cases and the random sweep. The remaining tests cover duplicate keys, rows that
 * cannot be compared, and the helper that finds which entries are already in order.
 */
#include "base/state/keyed_list_model.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QStringList>
#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace kavru;

namespace {

struct Row {
    QString key;
    QString content;
    // The model needs this to tell a kept row with new content from an unchanged one; without it
    // each kept row is reported as changed.
    bool operator==(const Row&) const = default;
};

class RowsModel : public KeyedListModel<Row> {
public:
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
        const Row& row = rowAt(index.row());
        return row.content.isEmpty() ? row.key : row.key + ":" + row.content;
    }

protected:
    QString keyOf(const Row& row) const override { return row.key; }
};

// "a b:2 c" → rows a, b (content 2), c.
std::vector<Row> rows(const char* layout) {
    std::vector<Row> out;
    for (const QString& item : QString::fromLatin1(layout).split(' ', Qt::SkipEmptyParts)) {
        // The first colon splits key from content, so "b:2" becomes key b with content 2.
        const qsizetype colon = item.indexOf(':');
        if (colon < 0)
            out.push_back(Row{item, {}});
        else
            out.push_back(Row{item.left(colon), item.mid(colon + 1)});
    }
    return out;
}

// The spies count from their construction on, so create this after the rows a test starts from are
// in place.
struct Signals {
    explicit Signals(QAbstractItemModel* model)
        : inserted(model, &QAbstractItemModel::rowsInserted),
          removed(model, &QAbstractItemModel::rowsRemoved),
          moved(model, &QAbstractItemModel::rowsMoved),
          changed(model, &QAbstractItemModel::dataChanged),
          reset(model, &QAbstractItemModel::modelReset),
          layout(model, &QAbstractItemModel::layoutChanged) {}
    QSignalSpy inserted, removed, moved, changed, reset, layout;
};

// Applies `next` and checks what every view relies on: the rows end as
// given, no reset or layout change happened, and persistent indexes (a
// view's current item, its scroll anchor) still point at the same keys.
void applyAndCheck(RowsModel& model, const std::vector<Row>& next) {
    // Taken before the change, one per old row. Qt moves or invalidates persistent indexes only as
    // the model announces its row operations, so a wrong announcement shows up here as a wrong
    // row.
    std::map<QString, QPersistentModelIndex> anchors;
    for (int i = 0; i < model.rowCount(); ++i)
        anchors.emplace(model.rowAt(i).key, QPersistentModelIndex(model.index(i)));
    Signals spies(&model);

    model.setRows(next);

    // A failed ASSERT leaves just this function, not the test that called it; callers that go on
    // afterwards have to ask for a fatal failure themselves.
    ASSERT_EQ(model.rows(), next);
    EXPECT_EQ(spies.reset.count(), 0);
    EXPECT_EQ(spies.layout.count(), 0);
    for (const auto& [key, anchor] : anchors) {
        const int now = model.indexOfKey(key);
        if (now < 0) {
            // A removed key must invalidate its index, or a view would keep pointing at some other
            // row.
            EXPECT_FALSE(anchor.isValid()) << key.toStdString();
        } else {
            ASSERT_TRUE(anchor.isValid()) << key.toStdString();
            EXPECT_EQ(anchor.row(), now) << key.toStdString();
        }
    }
}

}  // namespace

// The numbers count signals, not rows: neighbouring rows share one, so "a b c" into an empty model
// is 1 insert, while removing b and d apart takes 2. In "mixed", b and d go, f and g come, and the
// kept a c e must become e c a: one stays, two move, and e changes its content.
TEST(KeyedListModel, AppliesDiffsAsMinimalRowOperations) {
    struct Case {
        const char* what;
        const char* before;
        const char* after;
        int removes;
        int inserts;
        int moves;
        int changes;
    };
    const Case cases[] = {
        {"nothing to nothing", "", "", 0, 0, 0, 0},
        {"fill", "", "a b c", 0, 1, 0, 0},
        {"empty out", "a b c", "", 1, 0, 0, 0},
        {"same rows", "a b c", "a b c", 0, 0, 0, 0},
        {"insert at front", "b c", "a b c", 0, 1, 0, 0},
        {"insert in the middle", "a c", "a b c", 0, 1, 0, 0},
        {"append two", "a", "a b c", 0, 1, 0, 0},
        {"remove middle", "a b c", "a c", 1, 0, 0, 0},
        {"remove two apart", "a b c d e", "a c e", 2, 0, 0, 0},
        {"remove a run", "a b c d e", "a e", 1, 0, 0, 0},
        {"move last to front", "a b c d", "d a b c", 0, 0, 1, 0},
        {"move first to end", "a b c d", "b c d a", 0, 0, 1, 0},
        {"swap", "a b", "b a", 0, 0, 1, 0},
        {"reverse", "a b c d", "d c b a", 0, 0, 3, 0},
        {"change one", "a b:1 c", "a b:2 c", 0, 0, 0, 1},
        {"change a run", "a:1 b:1 c", "a:2 b:2 c", 0, 0, 0, 1},
        {"change two apart", "a:1 b c:1", "a:2 b c:2", 0, 0, 0, 2},
        {"moved and changed", "a b c:1", "c:2 a b", 0, 0, 1, 1},
        {"mixed", "a b c d e", "f e:9 c a g", 2, 2, 2, 1},
        {"replace everything", "a b", "c d", 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RowsModel model;
        // Watches the model's signals and stops the program at the first breach of Qt's model
        // rules, such as a row count that does not match an announced insert.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(rows(c.before));
        // Created after the first fill, whose insert would otherwise be counted as well.
        Signals spies(&model);
        applyAndCheck(model, rows(c.after));
        EXPECT_EQ(spies.removed.count(), c.removes);
        EXPECT_EQ(spies.inserted.count(), c.inserts);
        EXPECT_EQ(spies.moved.count(), c.moves);
        EXPECT_EQ(spies.changed.count(), c.changes);
    }
}

// Duplicates are found before anything is touched: the call throws, the old rows stay and none of
// the counted signals is sent. Different content does not help, as "x:1 x:2" shows, because only
// the key identifies a row.
TEST(KeyedListModel, RefusesDuplicateKeysAndKeepsItsRows) {
    for (const char* next : {"a a", "a b c a", "x:1 x:2"}) {
        SCOPED_TRACE(next);
        RowsModel model;
        model.setRows(rows("a b c"));
        Signals spies(&model);
        EXPECT_THROW(model.setRows(rows(next)), DuplicateRowKey);
        EXPECT_EQ(model.rows(), rows("a b c"));
        EXPECT_EQ(spies.removed.count() + spies.inserted.count() + spies.moved.count() + spies.changed.count(), 0);
    }
}

TEST(KeyedListModel, ArbitraryListsConvergeWithoutResets) {
    // A deterministic sweep over random edits of small lists.
    std::mt19937 random(20240305);
    const QStringList pool = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    RowsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int round = 0; round < 300; ++round) {
        QStringList keys = pool;
        std::shuffle(keys.begin(), keys.end(), random);
        // Keeps 0 to 10 keys of the shuffled pool, so empty and full lists occur too.
        keys = keys.mid(0, static_cast<qsizetype>(random() % (pool.size() + 1)));
        std::vector<Row> next;
        // Three possible contents make both outcomes common for a kept row: changed and unchanged.
        for (const QString& key : keys) next.push_back(Row{key, QString::number(random() % 3)});
        SCOPED_TRACE(round);
        applyAndCheck(model, next);
        // The model carries its rows into the next round, so going on after a failure would only
        // repeat it.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Plain has no operator==, so the model cannot know whether a kept row changed and must report it
// to be on the safe side. Both rows come as one range, 0 to 1.
TEST(KeyedListModel, RowsWithoutEqualityReportEveryKeptRow) {
    struct Plain {
        QString key;
    };
    class PlainModel : public KeyedListModel<Plain> {
    public:
        QVariant data(const QModelIndex&, int) const override { return {}; }

    protected:
        QString keyOf(const Plain& row) const override { return row.key; }
    };
    PlainModel model;
    model.setRows({Plain{"a"}, Plain{"b"}});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRows({Plain{"a"}, Plain{"b"}});
    // Must be fatal, since the lines below read the first recorded signal.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 0);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 1);
}

// The result holds positions in the sequence, not its values. For {3, 0, 1, 2} it is 1, 2, 3, the
// places of 0, 1 and 2. Read as old row numbers, this is "move last to front": three rows stay and
// one moves.
TEST(KeyedListModel, LongestIncreasingRun) {
    struct Case {
        std::vector<int> sequence;
        size_t length;
    };
    const Case cases[] = {
        {{}, 0}, {{5}, 1}, {{1, 2, 3}, 3}, {{3, 2, 1}, 1}, {{2, 0, 3, 1, 4}, 3}, {{3, 0, 1, 2}, 3},
    };
    for (const Case& c : cases) {
        const std::vector<int> run = detail::longestIncreasingRun(c.sequence);
        EXPECT_EQ(run.size(), c.length);
        // Several runs can be equally long, so the test checks the length and that both positions
        // and values rise, rather than one fixed answer.
        for (size_t i = 1; i < run.size(); ++i) {
            EXPECT_LT(run[i - 1], run[i]);
            EXPECT_LT(c.sequence[static_cast<size_t>(run[i - 1])], c.sequence[static_cast<size_t>(run[i])]);
        }
    }
}
