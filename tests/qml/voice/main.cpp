// Qt Quick Test runner of the voice room and the voice bar: the program's
// engine set-up on a manual clock ("VoiceClock"), with the room's screen
// ("VoiceRoomTest") and the bar's, the device menu's and the levels' fakes
// ("VoiceBarTest").

#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "tests/fakes/voice/voice_bar_testbed.h"
#include "tests/fakes/voice/voice_room_testbed.h"
#include "tests/support/area_qml.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

class VoiceTestClock : public QObject {
    Q_OBJECT
public:
    kavru::ManualClock clock{0};
    Q_INVOKABLE void advance(int ms) { clock.advance(ms); }
};

class VoiceQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_.clock, [](kavru::Clock*) {}); });
        }
        bars_.registerIn(registry);
        kavru::test::configureAreasQmlEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("VoiceRoomTest"), &testbed_);
        engine->rootContext()->setContextProperty(QStringLiteral("VoiceBarTest"), &bars_);
        engine->rootContext()->setContextProperty(QStringLiteral("VoiceClock"), &clock_);
    }

private:
    VoiceTestClock clock_;
    kavru::voice::test::VoiceBarTestbed bars_;
    kavru::voice::test::VoiceRoomTestbed testbed_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_voice_qml_tests, VoiceQuickTestSetup)

#include "main.moc"
