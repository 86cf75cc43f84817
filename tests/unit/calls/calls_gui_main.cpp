#include <QGuiApplication>
#include <gtest/gtest.h>

// These tests send events to real windows, so they need a GUI application
// object.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
