// Qt Quick Test runner of the voice room: the program's engine set-up on a
// manual clock, with the room's screen over fakes ("VoiceRoomTest").

#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "tests/fakes/voice/voice_room_testbed.h"
#include "tests/support/area_qml.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

class VoiceQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_, [](kavru::Clock*) {}); });
        }
        kavru::test::configureAreasQmlEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("VoiceRoomTest"), &testbed_);
    }

private:
    kavru::ManualClock clock_{0};
    kavru::voice::test::VoiceRoomTestbed testbed_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_voice_qml_tests, VoiceQuickTestSetup)

#include "main.moc"
