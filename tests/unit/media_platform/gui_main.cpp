#include "tests/support/notification_server/private_bus.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace kavru::test {
PrivateBus* sessionBus = nullptr;
}

// The clipboard needs a GUI application object, and revealing a file talks
// to the session bus: a private one, set up before anything connects to a
// session bus, so the user's own file manager is never asked.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    kavru::test::PrivateBus bus;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    kavru::test::sessionBus = &bus;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
