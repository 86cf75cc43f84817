/*
 * Checks the staged tile, its words and layout, and the full-screen view of a share. StageWords
 * picks texts by tile and language, and two width checks decide how much fits.
 * ShareFullScreenCubit keeps the control bar's visibility on the clock, while
 * ShareFullScreenFacade also takes the window in and out of full screen through a
 * ShareFullScreenDisplay. The display here only logs, and it can play the system ending full
 * screen by itself.
 */
#include "features/calls/share_stage.h"

#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace kavru::calls {
namespace {

TEST(ShareStageTest, WordsTheStagedTileInBothLanguages) {
    // The first flag marks the user's own tile and the second a share. A camera is captioned with
    // the last string, a share with a sentence of its own.
    const StageTile camera{false, false, QStringLiteral("Deniz"), QStringLiteral("Deniz, camera")};
    const StageTile ownShare{true, true, QStringLiteral("Ece"), QStringLiteral("Ece")};
    const StageTile theirShare{false, true, QStringLiteral("Deniz"), QStringLiteral("Deniz")};
    // The stage label names what a press does there, and that depends on the tile: a camera is
    // released, the user's own share is stopped, and another's share opens in full screen. The
    // full-screen label takes the caption and adds the way out, the same for all three tiles.
    struct {
        const char* language;
        StageTile tile;
        const char* caption;
        const char* letGo;
        const char* stageLabel;
        const char* fullScreenLabel;
    } const cases[] = {
        {"en", camera, "Deniz, camera", "Release", "Deniz, camera focused. Release.",
         "Deniz, camera. Shared screen, exit full screen."},
        {"en", ownShare, "You are sharing", "Stop watching", "You are sharing your screen. Stop sharing.",
         "You are sharing. Shared screen, exit full screen."},
        {"en", theirShare, "Deniz is sharing their screen", "Stop watching",
         "Deniz is sharing their screen. Shared screen, view full screen.",
         "Deniz is sharing their screen. Shared screen, exit full screen."},
        {"tr", camera, "Deniz, camera", "Bırak", "Deniz, camera odakta. Bırak.",
         "Deniz, camera. Paylaşılan ekran, tam ekrandan çık."},
        {"tr", ownShare, "Paylaşıyorsun", "İzlemeyi bırak", "Ekranını paylaşıyorsun. Paylaşımı durdur.",
         "Paylaşıyorsun. Paylaşılan ekran, tam ekrandan çık."},
        {"tr", theirShare, "Deniz ekranını paylaşıyor", "İzlemeyi bırak",
         "Deniz ekranını paylaşıyor. Paylaşılan ekran, tam ekran görüntüle.",
         "Deniz ekranını paylaşıyor. Paylaşılan ekran, tam ekrandan çık."},
    };
    for (const auto& c : cases) {
        const AppLocalizations& texts = lookupAppLocalizations(QString::fromLatin1(c.language));
        EXPECT_EQ(StageWords::stageCaptionIn(texts, c.tile), QString::fromUtf8(c.caption)) << c.caption;
        EXPECT_EQ(StageWords::letGoLabelIn(texts, c.tile), QString::fromUtf8(c.letGo)) << c.caption;
        EXPECT_EQ(StageWords::stageLabelIn(texts, c.tile), QString::fromUtf8(c.stageLabel)) << c.caption;
        EXPECT_EQ(StageWords::fullScreenLabelIn(texts, c.tile), QString::fromUtf8(c.fullScreenLabel)) << c.caption;
    }
}

TEST(ShareStageTest, LaysOutByTheWidthItHas) {
    struct {
        double width;
        bool stageOneLine;
        bool labelled;
    } const cases[] = {{479, false, false}, {480, true, false}, {599, true, false}, {600, true, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(shareStageOneLine(c.width), c.stageOneLine) << c.width;
        EXPECT_EQ(fullScreenLabelledActions(c.width), c.labelled) << c.width;
    }
}

// The window as the full-screen view drives it.
class ShareStageTestDisplay final : public ShareFullScreenDisplay {
public:
    // The co_return makes this a coroutine although it waits for nothing, so the log line is
    // written when the task runs.
    QCoro::Task<> enter() override {
        log << QStringLiteral("enter");
        co_return;
    }
    QCoro::Task<> exit() override {
        log << QStringLiteral("exit");
        co_return;
    }
    Stream<std::monostate>& endedByOs() override { return ends; }
    QStringList log;
    Stream<std::monostate> ends;
};

class ShareFullScreenTest : public test::LoopTest {
protected:
    ShareStageTestDisplay display;
};

// The cases share the fixture's clock, which is not set back between them, so each wait counts
// from the view made for that case or from its last pointer event.
TEST_F(ShareFullScreenTest, TheBarFadesThreeSecondsAfterThePointerLastMoved) {
    struct {
        const char* name;
        std::function<void(ShareFullScreenCubit&)> before;
        int64_t waitMs;
        bool shown;
    } const cases[] = {
        {"just short of the fade", {}, 2999, true},
        {"at the fade", {}, 3000, false},
        {"a move arms it again",
         [this](ShareFullScreenCubit& view) {
             // The move at 2000 restarts the three seconds, so the bar is still there at 2000 +
             // 2999 = 4999, long after the first fade would have come.
             clock.advance(2000);
             view.pointerMoved();
         },
         2999, true},
        {"resting on the bar", [](ShareFullScreenCubit& view) { view.pointerOverBar(true); }, 60000, true},
        {"off the bar again",
         [](ShareFullScreenCubit& view) {
             view.pointerOverBar(true);
             // Leaving the bar starts a full three seconds again; while the pointer rests on it,
             // even a minute passes without a fade.
             view.pointerOverBar(false);
         },
         3000, false},
        {"accessible navigation", [](ShareFullScreenCubit& view) { view.setAccessibleNavigation(true); }, 60000, true},
        {"a touch tap hides at once", [](ShareFullScreenCubit& view) { view.tapped(true); }, 0, false},
        {"a click keeps it", [](ShareFullScreenCubit& view) { view.tapped(false); }, 0, true},
    };
    for (const auto& c : cases) {
        ShareFullScreenCubit view(clock, display);
        // The first two cases have an empty function, and calling one would throw
        // std::bad_function_call.
        if (c.before) c.before(view);
        clock.advance(c.waitMs);
        EXPECT_EQ(view.state().controlsShown, c.shown) << c.name;
        // Ends this view's timing before the clock moves on for the next case.
        view.close();
    }
}

TEST_F(ShareFullScreenTest, AHiddenBarComesBackOnTheNextMoveOrTap) {
    ShareFullScreenCubit view(clock, display);
    clock.advance(3000);
    view.pointerMoved();
    EXPECT_TRUE(view.state().controlsShown);
    // The move brought the bar back for three seconds only, so it is hidden again here and the tap
    // has something to show. The same touch tap hides a bar that is visible, as the table above
    // checks.
    clock.advance(3000);
    view.tapped(true);
    EXPECT_TRUE(view.state().controlsShown);
    view.close();
}

TEST_F(ShareFullScreenTest, TheWindowIsRestoredOnceHoweverTheViewEnds) {
    {
        ShareFullScreenFacade view(clock, display);
        int exits = 0;
        QObject::connect(&view, &ShareFullScreenFacade::exitWanted, [&exits] { ++exits; });
        // The system's own end and the press both come before the queue is drained, so both ask to
        // leave and still only one exitWanted may come out.
        display.ends.add(std::monostate{});
        view.exitPressed();
        drain();
        EXPECT_EQ(exits, 1);
    }
    // The view is destroyed by now, which is a third way to end; the log must still hold a single
    // exit after its enter.
    drain();
    EXPECT_EQ(display.log, QStringList({QStringLiteral("enter"), QStringLiteral("exit")}));
}

}  // namespace
}  // namespace kavru::calls
