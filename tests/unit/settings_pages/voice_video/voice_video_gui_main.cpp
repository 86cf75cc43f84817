#include <QGuiApplication>
#include <gtest/gtest.h>

// The recorder reads events sent to real windows, so these tests need a GUI
// application object.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
