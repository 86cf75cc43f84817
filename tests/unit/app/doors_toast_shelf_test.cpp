// The voice room's toasts reach the window's doors, which show them over the
// whole window.
#include "app/root_view.h"
#include "features/shell/view_doors.h"

#include <gtest/gtest.h>

using namespace kavru;

TEST(DoorsToastShelfTest, AToastOfTheVoiceRoomIsAskedOfTheWindowsDoorsAsNoFailure) {
    shell::ViewDoors doors;
    QStringList asked;
    QObject::connect(&doors, &shell::ViewDoors::toast, [&](const QString& text, bool failure) {
        asked << text + (failure ? QStringLiteral(" (failure)") : QString());
    });
    DoorsToastShelf shelf(doors);
    shelf.showToast(QStringLiteral("Moved to #Lounge by Mod"));
    EXPECT_EQ(asked, QStringList({"Moved to #Lounge by Mod"}));
}
