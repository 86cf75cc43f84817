#include <QGuiApplication>
#include <gtest/gtest.h>

// The video item is drawn in real (offscreen) windows: a GUI application
// object is needed.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
