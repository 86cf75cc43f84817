// Row multi-selection (limit, anchor, ranges) and text selection across the
// rows of a thread.
#include "shared/composer/selection_controller.h"
#include "shared/composer/thread_selection.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kavru {
namespace {

QStringList rows(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QString::number(i);
    return out;
}

TEST(SelectionController, LimitAnchorAndRanges) {
    SelectionController s(5);
    QSignalSpy notified(&s, &SelectionController::changed);
    const auto items = rows(12);

    EXPECT_FALSE(s.handleClick("1", items, false, false));  // a plain click is no gesture
    EXPECT_EQ(notified.count(), 0);

    EXPECT_TRUE(s.handleClick("1", items, false, true));
    EXPECT_EQ(s.anchor(), "1");
    // Shift-click eight rows below: filled from the top until five in all.
    EXPECT_TRUE(s.handleClick("9", items, true, true));
    EXPECT_EQ(s.selected(), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(s.anchor(), "1");
    EXPECT_TRUE(s.atLimit());
    const int before = notified.count();
    s.toggle("11");  // at the limit: nothing at all
    EXPECT_EQ(notified.count(), before);
    EXPECT_EQ(s.anchor(), "1");
    s.toggle("3");  // removing works at the limit
    EXPECT_FALSE(s.contains("3"));
    EXPECT_EQ(s.anchor(), "3");

    // A second Shift-click nearer the anchor never removes.
    SelectionController open;
    open.toggle("2");
    open.extendTo("6", items);
    open.extendTo("4", items);
    EXPECT_EQ(open.selected(), (QStringList{"2", "3", "4", "5", "6"}));
    // An anchor no longer listed: the click toggles and anchors.
    open.extendTo("9", QStringList{"7", "8", "9"});
    EXPECT_TRUE(open.contains("9"));
    EXPECT_EQ(open.anchor(), "9");

    QSignalSpy cleared(&open, &SelectionController::changed);
    open.clear();
    open.clear();
    EXPECT_EQ(cleared.count(), 1);
    open.selectAll(rows(3));
    open.selectAll(rows(3));
    EXPECT_EQ(cleared.count(), 2);
    EXPECT_FALSE(open.anchor());
}

TEST(ThreadSelection, SpansRowsInThreadOrderWhicheverWayItWasDragged) {
    QStringList keys{"a", "b", "c", "d"};
    QStringList texts{"first message", "second", "third one", "last"};
    ThreadSelection s;
    s.setRows(keys, texts);
    s.start("c", 5);
    s.extend("a", 6);  // dragged upwards
    EXPECT_EQ(s.text(), "message\nsecond\nthird");
    EXPECT_TRUE(s.touches("a"));
    EXPECT_TRUE(s.touches("b"));
    EXPECT_TRUE(s.touches("c"));
    EXPECT_FALSE(s.touches("d"));
    EXPECT_EQ(s.partStart("a"), 6);
    EXPECT_EQ(s.partEnd("c"), 5);

    // Only touching a row at an empty position does not count.
    s.start("b", 3);
    s.extend("c", 0);
    EXPECT_TRUE(s.touches("b"));
    EXPECT_FALSE(s.touches("c"));
    EXPECT_EQ(s.text(), "ond");

    // The ends survive rows arriving in between (keys, not positions).
    s.start("a", 0);
    s.extend("b", 3);
    keys.insert(1, "new");
    texts.insert(1, "inserted");
    s.setRows(keys, texts);
    EXPECT_EQ(s.text(), "first message\ninserted\nsec");

    // A row that left the thread ends the selection.
    keys.removeAt(0);
    texts.removeAt(0);
    s.setRows(keys, texts);
    EXPECT_FALSE(s.active());
    EXPECT_EQ(s.text(), "");

    s.selectWord("c", 7);
    EXPECT_EQ(s.text(), "one");
    s.clear();
    EXPECT_FALSE(s.active());
}

}  // namespace
}  // namespace kavru
