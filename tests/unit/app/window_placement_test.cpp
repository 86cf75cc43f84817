// The window's placement: the item's form, fitting a stored frame to the
// displays there are now, restoring and the debounced saves.

#include "app/window_placement.h"
#include "platform/keychain/memory_keychain_store.h"
#include "platform/window/fake_window_manager.h"
#include "tests/support/loop_test.h"

#include <gmock/gmock.h>

namespace kavru {
namespace {

// One coordinate that is missing, null, a string or too large for a double (1e999) makes decode()
// refuse the whole item. Unknown keys are skipped, and a negative width passes, because raising it
// to the minimum is left to restoredWindowBounds(). A max other than the JSON value true, such as
// 1 or a string, reads as false and does not refuse the item.
TEST(WindowPlacementTest, DecodeTable) {
    struct Case {
        const char* text;
        std::optional<WindowPlacement> expected;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"not json", std::nullopt},
        {"[1,2,3,4]", std::nullopt},
        {R"({"x":1,"y":2,"w":"800","h":600})", std::nullopt},
        {R"({"x":1,"y":2,"w":800})", std::nullopt},
        {R"({"x":1,"y":2,"w":800,"h":null})", std::nullopt},
        {R"({"x":1e999,"y":2,"w":800,"h":600})", std::nullopt},
        {R"({"x":10,"y":20,"w":800,"h":600})", WindowPlacement{QRectF(10, 20, 800, 600), false}},
        {R"({"x":10.5,"y":20,"w":-5,"h":600,"max":true,"other":1})", WindowPlacement{QRectF(10.5, 20, -5, 600), true}},
        {R"({"x":10,"y":20,"w":800,"h":600,"max":1})", WindowPlacement{QRectF(10, 20, 800, 600), false}},
        {R"({"x":10,"y":20,"w":800,"h":600,"max":"true"})", WindowPlacement{QRectF(10, 20, 800, 600), false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowPlacement::decode(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

TEST(WindowPlacementTest, EncodesCoordinatesWithAFractionInOrder) {
    // The text is compared exactly, so the key order x, y, w, h, max and the .0 on whole numbers
    // are both fixed: 120 is written as 120.0.
    EXPECT_EQ(WindowPlacement({QRectF(120, -30, 800, 600.5), true}).encode(),
              R"({"x":120.0,"y":-30.0,"w":800.0,"h":600.5,"max":true})");
    const WindowPlacement p{QRectF(1.25, 2, 3000, 4), false};
    EXPECT_EQ(WindowPlacement::decode(p.encode()), p);
}

// The size is raised to at least 720 by 480, and the display with the largest overlap is used. The
// overlap must be at least 100 wide and 40 tall, otherwise there is no result. On a display 2560
// wide, a frame at x 2461 overlaps by 99 and is dropped, while one at 2460 overlaps by 100 and
// moves to 2560 - 800 = 1760. A frame wider than its display keeps its width and starts at the
// display's left edge.
TEST(WindowPlacementTest, RestoredBoundsTable) {
    const QRectF big(0, 0, 2560, 1440);
    struct Case {
        const char* name;
        std::vector<QRectF> displays;
        QRectF stored;
        std::optional<QRectF> expected;
    };
    const Case cases[] = {
        {"no displays", {}, QRectF(0, 0, 800, 600), std::nullopt},
        {"small frame grows to the minimum", {big}, QRectF(50, 60, 500, 300), QRectF(50, 60, 720, 480)},
        {"negative size grows to the minimum", {big}, QRectF(50, 60, -10, -10), QRectF(50, 60, 720, 480)},
        {"display gone", {big}, QRectF(5000, 0, 800, 600), std::nullopt},
        {"overlap 99 wide", {big}, QRectF(2461, 0, 800, 600), std::nullopt},
        {"overlap 100 wide is moved in", {big}, QRectF(2460, 0, 800, 600), QRectF(1760, 0, 800, 600)},
        {"overlap 39 tall", {big}, QRectF(0, 1401, 800, 600), std::nullopt},
        {"overlap 40 tall is moved in", {big}, QRectF(0, 1400, 800, 600), QRectF(0, 840, 800, 600)},
        {"hangs off the right by 200", {big}, QRectF(1960, 10, 800, 600), QRectF(1760, 10, 800, 600)},
        {"wider than its display", {QRectF(0, 0, 1000, 700)}, QRectF(300, 0, 1200, 600), QRectF(0, 0, 1200, 600)},
        {"largest overlap wins",
         {QRectF(0, 0, 1000, 1000), QRectF(1000, 0, 1000, 1000)},
         QRectF(900, 0, 800, 600),
         QRectF(1000, 0, 800, 600)},
        {"first of equal overlaps wins",
         {QRectF(0, 0, 1000, 1000), QRectF(1000, 0, 1000, 1000)},
         QRectF(600, 0, 800, 600),
         QRectF(200, 0, 800, 600)},
        {"above and left of the display",
         {QRectF(100, 100, 1000, 1000)},
         QRectF(0, 0, 800, 600),
         QRectF(100, 100, 800, 600)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(restoredWindowBounds(c.displays, c.stored), c.expected) << c.name;
    }
}

// The service is built from the keychain, the window and the inherited clock, so it stays declared
// last: members are built in order of declaration and destroyed in reverse.
class WindowStateServiceTest : public test::LoopTest {
protected:
    MemoryKeychainStore keychain;
    FakeWindowManager window;
    WindowStateService service{keychain, window, clock};

    // Reads the log of changes and not the stored item, so two saves of the same text count as
    // two. Items seeded with keychain.set() do not show up here.
    std::vector<QString> writes() const {
        std::vector<QString> out;
        for (const auto& call : keychain.mutations())
            if (call.key == QLatin1String("window_placement")) out.push_back(call.value.value_or(QString()));
        return out;
    }
};

TEST_F(WindowStateServiceTest, RestoresAMaximisedPlacementThenSavesTheSameFrame) {
    keychain.set("window_placement", R"({"x":40,"y":50,"w":900,"h":700,"max":true})");
    runTask(service.restore());
    EXPECT_EQ(window.rect, QRectF(40, 50, 900, 700));
    EXPECT_EQ(window.maximizeCalls, 1);

    service.start();
    window.rect = QRectF(0, 0, 2560, 1440);  // the maximised frame
    window.raiseEvent(&WindowListener::onWindowResized);
    clock.advance(500);
    drain();
    // The saved frame is the normal one from the restore, not the 2560 by 1440 the window has now.
    // Otherwise the frame to return to when un-maximising would be lost.
    EXPECT_THAT(writes(), ::testing::ElementsAre(R"({"x":40.0,"y":50.0,"w":900.0,"h":700.0,"max":true})"));
}

TEST_F(WindowStateServiceTest, NothingIsRestoredFromAnUnreadableOrForeignItem) {
    // The last text decodes well, but its frame lies far from any display, so it is refused one
    // step later than the others.
    for (const char* text : {"", "{}", "[1]", R"({"x":9000,"y":9000,"w":800,"h":600})"}) {
        keychain.set("window_placement", text);
        window.boundsSet.clear();
        runTask(service.restore());
        EXPECT_TRUE(window.boundsSet.empty()) << text;
    }
    // A keychain read that fails must end restore() quietly, with the window left as it is.
    keychain.failAll(MemoryKeychainStore::Op::read);
    runTask(service.restore());
    EXPECT_TRUE(window.boundsSet.empty());
}

TEST_F(WindowStateServiceTest, ABurstOfMovesIsSavedOnce500MsAfterTheLast) {
    service.start();
    // Ten moves 100 ms apart take a full second, so a wait that did not restart with each move
    // would save in the middle of the burst.
    for (int i = 0; i < 10; ++i) {
        window.rect.moveLeft(100 + i);
        window.raiseEvent(&WindowListener::onWindowMoved);
        clock.advance(100);
        drain();
    }
    EXPECT_TRUE(writes().empty());
    // The last move is already 100 ms old when the loop ends: 100 + 399 = 499 is still too early,
    // and one more makes 500.
    clock.advance(399);
    drain();
    EXPECT_TRUE(writes().empty());
    clock.advance(1);
    drain();
    EXPECT_THAT(writes(), ::testing::ElementsAre(R"({"x":109.0,"y":100.0,"w":1000.0,"h":700.0,"max":false})"));
}

TEST_F(WindowStateServiceTest, FullScreenAndAnUnknownNormalFrameWriteNothing) {
    service.start();
    // A maximise before any normal frame is known.
    window.maximized = true;
    window.raiseEvent(&WindowListener::onWindowMaximize);
    clock.advance(500);
    drain();
    EXPECT_TRUE(writes().empty());

    window.maximized = false;
    window.fullScreen = true;
    window.raiseEvent(&WindowListener::onWindowUnmaximize);
    window.raiseEvent(&WindowListener::onWindowResized);
    clock.advance(500);
    drain();
    EXPECT_TRUE(writes().empty());

    // Out of full screen the frame counts as a normal one again, so the same event that wrote
    // nothing above now leads to one save.
    window.fullScreen = false;
    window.raiseEvent(&WindowListener::onWindowResized);
    clock.advance(500);
    drain();
    EXPECT_EQ(writes().size(), 1u);
}

TEST_F(WindowStateServiceTest, WhereTheDesktopPlacesWindowsOnlyTheSizeIsRestored) {
    window.places = false;
    window.rect = QRectF(0, 0, 1000, 700);
    keychain.set("window_placement", R"({"x":300,"y":200,"w":900,"h":650,"max":false})");
    runTask(service.restore());
    // The stored position 300, 200 is dropped and the window keeps its origin, while the stored
    // 900 by 650 still applies.
    EXPECT_EQ(window.rect, QRectF(0, 0, 900, 650));
}

}  // namespace
}  // namespace kavru
