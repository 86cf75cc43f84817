// The secret key on the clipboard: the hint, and the clearing 60 s later
// only where the key is still held.

#include "base/time/manual_clock.h"
#include "features/your_bots/secret_clipboard.h"

#include <gtest/gtest.h>

namespace kavru::test {
namespace {

// Keeps the clipboard and the selection as two plain strings that a test can read or overwrite
// directly. A secret is written to the clipboard only, never to the selection.
class HeldClipboardBoard final : public your_bots::ClipboardBoard {
public:
    void writeSecret(const QString& text) override {
        board = text;
        hinted = true;
    }
    QString text(bool selection) const override { return selection ? selected : board; }
    // Both branches are lvalues of the same type, so the clear empties the chosen member itself
    // and not a copy.
    void clear(bool selection) override { (selection ? selected : board).clear(); }

    QString board;
    QString selected;
    bool hinted = false;
};

TEST(SecretClipboardTest, TheKeyGoesAfterAMinuteUnlessSomethingElseWasCopied) {
    // An empty later value means that nothing else was copied, not that the board was emptied.
    const struct {
        const char* what;
        QString laterBoard;
        QString laterSelection;
        QString boardAfter;
        QString selectionAfter;
    } cases[] = {
        {"still held", QString(), QString(), QString(), QString()},
        {"selected too", QString(), QStringLiteral("key-1"), QString(), QString()},
        {"copied over", QStringLiteral("hello"), QStringLiteral("other"), QStringLiteral("hello"),
         QStringLiteral("other")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock{1'000};
        HeldClipboardBoard board;
        your_bots::SecretClipboard guard(board, clock);
        guard.copy(QStringLiteral("key-1"));
        EXPECT_TRUE(board.hinted);
        EXPECT_EQ(board.board, QStringLiteral("key-1"));
        // Written past the guard, as another program would do, so the guard has to compare the
        // contents when its time is up.
        if (!c.laterBoard.isEmpty()) board.board = c.laterBoard;
        if (!c.laterSelection.isEmpty()) board.selected = c.laterSelection;
        // One millisecond short of 60,000 the key must still be there; the single step after it
        // triggers the clearing.
        clock.advance(59'999);
        EXPECT_EQ(board.board, c.laterBoard.isEmpty() ? QStringLiteral("key-1") : c.laterBoard);
        clock.advance(1);
        EXPECT_EQ(board.board, c.boardAfter);
        EXPECT_EQ(board.selected, c.selectionAfter);
    }
}

TEST(SecretClipboardTest, ALaterKeyRestartsTheMinuteAndClosingClearsAtOnce) {
    ManualClock clock{1'000};
    HeldClipboardBoard board;
    {
        your_bots::SecretClipboard guard(board, clock);
        guard.copy(QStringLiteral("key-1"));
        clock.advance(30'000);
        guard.copy(QStringLiteral("key-2"));
        // 60 s after the first copy but only 30 s after the second, so key-2 must still be held.
        clock.advance(30'000);
        EXPECT_EQ(board.board, QStringLiteral("key-2"));
    }
    // The clock has not moved since, so it is the guard's destruction that clears the key. The
    // board is declared outside the block because the guard still uses it then.
    EXPECT_EQ(board.board, QString());
}

}  // namespace
}  // namespace kavru::test
