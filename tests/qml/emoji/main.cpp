// Qt Quick Test runner of the emoji picker and the reactions: the program's
// engine set-up on a manual clock ("TestClock"), plus "EmojiTestbed", which
// makes pickers and reaction choices over fakes.

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "tests/fakes/emoji/emoji_testbed.h"

#include <QQmlEngine>
#include <QtQuickTest>

class EmojiTestClock : public QObject {
    Q_OBJECT
public:
    kavru::ManualClock clock{0};
    Q_INVOKABLE void advance(int ms) { clock.advance(ms); }
};

class EmojiQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_.clock, [](kavru::Clock*) {}); });
        }
        kavru::test::configureAreasQmlEngine(*engine);
        qmlRegisterSingletonInstance("KavruTest", 1, 0, "TestClock", &clock_);
        qmlRegisterSingletonInstance("KavruTest", 1, 0, "EmojiTestbed", &testbed_);
    }

private:
    EmojiTestClock clock_;
    kavru::emoji::test::EmojiTestbed testbed_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_emoji_qml_tests, EmojiQuickTestSetup)

#include "main.moc"
