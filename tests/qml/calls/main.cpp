// Qt Quick Test runner of the call screens: the program's engine set-up
// plus "CallScreensFixture", which makes their facades over a call the test
// publishes, on a manual clock.

#include "app/qml_engine_setup.h"
#include "tests/fakes/calls/call_screens_fixture.h"
#include "tests/support/area_qml.h"
#include "base/registry/service_registry.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class CallsQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        // The shell's strip is made over the fixture's call, routes and clock.
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::calls::CallScreenCall>()) {
            registry.registerLazySingleton<kavru::calls::CallScreenCall>([this] {
                return std::shared_ptr<kavru::calls::CallScreenCall>(&fixture_, [](kavru::calls::CallScreenCall*) {});
            });
            registry.registerLazySingleton<kavru::calls::CallStripRoutes>([this] {
                return std::shared_ptr<kavru::calls::CallStripRoutes>(&fixture_, [](kavru::calls::CallStripRoutes*) {});
            });
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&fixture_.clock(), [](kavru::Clock*) {}); });
        }
        kavru::test::configureAreasQmlEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("CallScreensFixture"), &fixture_);
    }

private:
    kavru::calls::test::CallScreensFixture fixture_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_calls_qml_tests, CallsQuickTestSetup)

#include "main.moc"
