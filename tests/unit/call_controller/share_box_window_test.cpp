/*
 * Checks that opening the share box through DoorShareBoxWindow hands a ShareBoxFacade to whoever
 * listens at the ViewDoors. The box asks its owner to list sources, takes the published state and
 * sends presses back to the same owner. The owner here is a recorder with a single display, and
 * drain() lets queued deliveries run before the box is looked at.
 */
#include "base/time/manual_clock.h"
#include "features/calls/share_box_screen.h"
#include "features/shell/view_doors.h"
#include "shared/theme/theme_controller.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QStringList>

namespace kavru::calls {
namespace {

// A voice session's share as the box sees it: a source listed on asking.
class WindowBoxTestOwner final : public ShareBoxOwner {
public:
    const LocalShareState& shareState() const override { return share; }
    Stream<LocalShareState>& shareStates() override { return shares; }
    // The stored state changes before it is published, so shareState() and the stream tell a
    // listener the same thing.
    void listSources() override {
        asked << QStringLiteral("list");
        share.monitors = {CaptureSource{QStringLiteral("d1"), QStringLiteral("Display 1"), 1920, 1080, true}};
        shares.add(share);
    }
    void startShare(const QString& sourceId, bool, ShareQuality) override {
        asked << QStringLiteral("start ") + sourceId;
    }
    void setShareSound(bool) override {}
    void setShareQuality(ShareQuality) override {}
    void moveShare(const QString&) override {}
    void stopShare() override {}

    LocalShareState share;
    Stream<LocalShareState> shares;
    QStringList asked;
};

class ShareBoxWindowTest : public test::LoopTest {
protected:
    ManualClock themeClock{0};
    ThemeController theme{themeClock};
    shell::ViewDoors doors;
    DoorShareBoxWindow window{doors, [this]() -> ThemeController& { return theme; }};
    WindowBoxTestOwner owner;
};

TEST_F(ShareBoxWindowTest, OpensABoxOverTheOwnerThroughTheDoors) {
    // A QPointer turns null when its object is destroyed, which lets the test see the end of a box
    // it does not own.
    std::vector<QPointer<ShareBoxFacade>> boxes;
    QObject::connect(&doors, &shell::ViewDoors::shareBox,
                     [&](QObject* box) { boxes.emplace_back(qobject_cast<ShareBoxFacade*>(box)); });
    window.openShareBox(owner);
    drain();
    ASSERT_FALSE(boxes.empty());
    ASSERT_TRUE(boxes.back());
    // The listed display is the main one, so it is picked without a press, and the primary button
    // can start d1 straight away.
    EXPECT_EQ(boxes.back()->sources().value(0).toMap().value(QStringLiteral("picked")).toBool(), true);
    boxes.back()->primary();
    EXPECT_EQ(owner.asked, (QStringList{"list", "start d1"}));

    // A second opening replaces the first box.
    window.openShareBox(owner);
    // An object given to deleteLater lives until its DeferredDelete event is handled; sending
    // those events here makes the end of the first box visible at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(boxes.front());
    EXPECT_TRUE(boxes.back());
}

}  // namespace
}  // namespace kavru::calls
