#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test program gets a Qt application object so event loops, timers
// and queued deliveries work. Programs that need a GUI application define
// KAVRU_TEST_GUI_MAIN in their own main instead of linking this one.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
